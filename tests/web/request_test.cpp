// Request decoding: URL decoding, the decoder's method, page, parameters and
// cookie, the parameter lookups, and when a received request is complete.
#include "console/frame.h"
#include "web/request.h"
#include "web/worker.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using vltr::web::DecodedRequest;
using vltr::web::RequestKind;

// A plus becomes a space, but an escaped %2B stays a plus. Hex digits may be in either case, and
// an escape that is cut short or not hex is kept as written.
TEST(WebRequest, UrlDecoding) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a+b", "a b"},   {"%41%62", "Ab"}, {"%4a%4A", "JJ"}, {"%2B+", "+ "}, // escaped, a plus stays
      {"100%", "100%"}, {"%4", "%4"},     {"%zz", "%zz"},   {"x%0D%0Ay", "x\r\ny"}, {"", ""},
  };
  for (const Case &c : cases) {
    std::string text = c.in;
    vltr::web::DecodeURLText(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// Methods decode as 1 for HEAD, 2 for GET and 3 for POST; names may be lower case or have leading
// blanks.
TEST(WebRequest, DecodesMethodPageParametersAndCookie) {
  struct Case {
    const char *name;
    std::string request;
    int method;
    std::string page;
    std::optional<std::string> parameters;
    std::optional<std::string> cookie;
  } cases[] = {
      {"query", "GET /PrintQStatus.vlp?AutoRefresh=On HTTP/1.0\r\n\r\n", 2, "/PrintQStatus.vlp",
       "AutoRefresh=On", std::nullopt},
      {"later question marks stay", "get /a?b=1?c HTTP/1.1\r\n\r\n", 2, "/a", "b=1?c",
       std::nullopt},
      {"post joins the body",
       "POST /PrintQPrintQ.vlp?Printer=P1 HTTP/1.0\r\nContent-Length: 29\r\n\r\n"
       "hPassword=x&btnLogon=Login",
       3, "/PrintQPrintQ.vlp", "Printer=P1?&hPassword=x&btnLogon=Login", std::nullopt},
      {"post body alone, cut at its length",
       "POST /TRLogon.vlp HTTP/1.0\r\ncontent-length:   3\r\n\r\nabcdef", 3, "/TRLogon.vlp", "abc",
       std::nullopt},
      {"query with a question mark joins with &",
       "POST /x?a=1?b HTTP/1.0\r\nContent-Length: 3\r\n\r\nc=2", 3, "/x", "a=1?b&c=2",
       std::nullopt},
      {"body shorter than announced", "POST /x HTTP/1.0\r\nContent-Length: 99\r\n\r\nab", 3, "/x",
       "ab", std::nullopt},
      {"head", "  HEAD / HTTP/1.0\r\n\r\n", 1, "/", std::nullopt, std::nullopt},
      {"absolute url to an image", "GET http://host:8080/x/images/Logo.gif HTTP/1.0\r\n\r\n", 2,
       "/images/Logo.gif", std::nullopt, std::nullopt},
      {"absolute url elsewhere", "GET //host/dir/TRHome.htm HTTP/1.0\r\n\r\n", 2, "/TRHome.htm",
       std::nullopt, std::nullopt},
      {"session cookie among others",
       "GET / HTTP/1.0\r\nCookie: a=1; ckVelorinPrintQSession=abc; b=2\r\n\r\n", 2, "/",
       std::nullopt, "ckVelorinPrintQSession=abc"},
      {"cookie without the session entry", "GET / HTTP/1.0\r\nCOOKIE:  theme=dark\r\n\r\n", 2, "/",
       std::nullopt, "theme=dark"},
      {"no version: the line ends the page", "GET /x\r\nCookie: c=1\r\n\r\n", 2, "/x", std::nullopt,
       "c=1"},
      {"a NUL ends the request", "GET /a\0b HTTP/1.0\r\n\r\n"s, 2, "/a", std::nullopt,
       std::nullopt},
      {"cookie header after the blank line is body",
       "GET / HTTP/1.0\r\n\r\nCookie: ckVelorinPrintQSession=late\r\n", 2, "/", std::nullopt,
       std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DecodedRequest decoded = vltr::web::DecodeRequestType(c.request);
    EXPECT_EQ(decoded.method, c.method);
    EXPECT_EQ(decoded.page, c.page);
    EXPECT_EQ(decoded.parameters, c.parameters);
    EXPECT_EQ(decoded.cookie, c.cookie);
  }
}

// Any other method, an empty or blank request, or a method cut short all decode as 0.
TEST(WebRequest, RefusesOtherMethods) {
  for (const char *request : {"PUT / HTTP/1.0\r\n\r\n", "DELETE /", "", "   ", "GE"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(vltr::web::DecodeRequestType(request).method, 0);
  }
}

// Names match in any case and at any occurrence, even at the end of a longer name, such as Printer
// in xPrinter. An occurrence not followed by = is passed over, and a value ends at & or ?, so P1?
// gives P1. An empty value is found, while an empty name finds nothing.
TEST(WebRequest, FindsParameterValues) {
  struct Case {
    std::string parameters, name;
    std::optional<std::string> value;
  } cases[] = {
      {"Printer=P1?&hPassword=x&btnLogon=Login", "Printer", "P1"},
      {"Printer=P1?&hPassword=x&btnLogon=Login", "btnlogon", "Login"},
      {"a=1&b=", "b", ""},
      {"a=1", "c", std::nullopt},
      {"xPrinter=P2", "Printer", "P2"}, // any occurrence, as the pages always looked them up
      {"Printer&Printer=P3", "Printer", "P3"},
      {"ckVelorinPrintQSession=abc", "ckVelorinPrintQSession", "abc"},
      {"", "a", std::nullopt},
      {"a=", "", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vltr::web::FindParameterValue(c.parameters, c.name), c.value)
        << c.parameters << " " << c.name;
}

// The parameters are split first and each value is decoded after, so an encoded & or = never makes
// a new parameter; a lone % stays as written.
TEST(WebRequest, DecodesEachValueAfterTheSplit) {
  struct Case {
    std::string parameters, name;
    std::optional<std::string> value;
  } cases[] = {
      {"Printer=R%26D&Action=Pause", "Printer", "R&D"},
      {"Printer=R%26D&Action=Pause", "Action", "Pause"},
      {"hCommands=make+%26%26+ls%0D%0Aecho+a%3Db&hTimeout=5", "hCommands",
       "make && ls\r\necho a=b"},
      // An encoded separator inside a value never makes a parameter.
      {"Printer=x%26Token%3Dforged", "Token", std::nullopt},
      {"Document=100%25&Printer=P", "Document", "100%"},
      {"Document=50%&Printer=P", "Document", "50%"},
      {"a=1", "b", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vltr::web::FindDecodedParameterValue(c.parameters, c.name), c.value)
        << c.parameters << " " << c.name;
}

// The named parameter is removed with one of its separators, the name is matched in any case, and
// text without it comes back unchanged.
TEST(WebRequest, RemovesOneParameter) {
  struct Case {
    std::string parameters, result;
  } cases[] = {
      {"a=1&hPassword=x&b=2", "a=1&b=2"},
      {"hPassword=x&b=2", "b=2"},
      {"a=1&hPassword=x", "a=1"},
      {"hpassword=x", ""},
      {"a=1&b=2", "a=1&b=2"},
      {"Printer=P1?&hPassword=secret&btnLogon=Login", "Printer=P1?&btnLogon=Login"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vltr::web::RemoveHTTPHeader(c.parameters, "hPassword"), c.result) << c.parameters;
}

// GET and HEAD are complete only when the text ends with the blank line. A POST needs at least
// Content-Length bytes of body, where blanks after the colon are skipped and the value is read up
// to the comma. The body is counted as text, so the NUL leaves 1 byte of 3. A missing or
// overflowing length never completes, and a console message is complete only when whole.
TEST(WebRequest, Completeness) {
  std::string console = vltr::console::GenerateOutboundConsoleMessage(5, "4000");
  struct Case {
    const char *name;
    std::string received;
    RequestKind kind;
  } cases[] = {
      {"too short", "GET", RequestKind::Incomplete},
      {"get without the blank line", "GET / HTTP/1.0\r\nHost: x\r\n", RequestKind::Incomplete},
      {"get", "GET / HTTP/1.0\r\nHost: x\r\n\r\n", RequestKind::Http},
      {"head, any case", "hEaD / HTTP/1.0\r\n\r\n", RequestKind::Http},
      {"get with bytes after the blank line", "GET / HTTP/1.0\r\n\r\nx", RequestKind::Incomplete},
      {"post without its body", "POST /x HTTP/1.0\r\nContent-Length: 4\r\n\r\nab",
       RequestKind::Incomplete},
      {"post with its body", "POST /x HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcd",
       RequestKind::Http},
      {"post with blanks and a comma", "POST /x HTTP/1.0\r\nContent-Length:    2, 9\r\n\r\nab",
       RequestKind::Http},
      {"post body counted as a text", "POST /x HTTP/1.0\r\nContent-Length: 3\r\n\r\na\0bc"s,
       RequestKind::Incomplete},
      {"post without a length", "POST /x HTTP/1.0\r\n\r\nabcd", RequestKind::Incomplete},
      {"post with a huge length",
       "POST /x HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\nab",
       RequestKind::Incomplete},
      {"put never completes", "PUT /x HTTP/1.0\r\n\r\n", RequestKind::Incomplete},
      {"console message", console, RequestKind::ConsoleMessage},
      {"console message in part", console.substr(0, console.size() - 1), RequestKind::Incomplete},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vltr::web::ClassifyRequest(c.received), c.kind) << c.name;
}

} // namespace
