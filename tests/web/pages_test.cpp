// Pages: template filling, branding headers and footers, the logon page,
// the page body as sent, and the date and header texts of responses.
#include "runtime/process_state.h"
#include "tests/support/test_support.h"
#include "web/logon.h"
#include "web/responses.h"
#include "web/template_fill.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>

namespace {

using vltr::test::TempDir;
using vltr::test::writeFile;

class PageTemplates : public ::testing::Test {
protected:
  void SetUp() override {
    vltr::base::processState().settings.htmlTargetDirectory = dir.path();
    vltr::base::processState().computerName = "PAGEHOST";
  }
  void TearDown() override { vltr::base::processState().settings.htmlTargetDirectory.clear(); }
  TempDir dir;
};

// FillTemplateToNextMarker copies the template from the given position up to the next "##NAME##"
// marker, sets the marker text to NAME and returns the position just past the marker. A run of
// hashes around text with spaces, such as "## not a marker ##", is not a marker and is copied as
// it stands.
TEST(WebTemplates, FillsUpToEachMarker) {
  const std::string page = "<a>##ONE##<b>## not a marker ##<c>##TWO##<tail>";
  std::ostringstream out;
  std::string marker;
  auto position = vltr::web::FillTemplateToNextMarker(&out, 0, page, &marker);
  ASSERT_TRUE(position);
  EXPECT_EQ(marker, "ONE");
  EXPECT_EQ(out.str(), "<a>");
  // Writing to the stream between two calls is how a caller fills the marker it was just given:
  // here "1" takes the place of ONE.
  out << "1";
  position = vltr::web::FillTemplateToNextMarker(&out, *position, page, &marker);
  ASSERT_TRUE(position);
  EXPECT_EQ(marker, "TWO");
  // Skipping without an output copies nothing.
  auto skipped = vltr::web::FillTemplateToNextMarker(nullptr, 0, page, &marker);
  ASSERT_TRUE(skipped);
  // "##ONE##" is seven characters long, so with no stream the call still returns the position just
  // past the marker's closing hashes.
  EXPECT_EQ(*skipped, page.find("##ONE##") + 7);
  // No marker follows TWO, so the call returns nothing, yet it still copies the remaining
  // "<tail>", as the next check shows.
  EXPECT_FALSE(vltr::web::FillTemplateToNextMarker(&out, *position, page, &marker));
  EXPECT_EQ(out.str(), "<a>1<b>## not a marker ##<c><tail>");
  // A start position beyond the end of the template also returns nothing.
  EXPECT_FALSE(vltr::web::FillTemplateToNextMarker(&out, page.size() + 5, page, &marker));
}

// Templates are looked up by name in the program itself, and a name that is not known gives an
// empty string.
TEST(WebTemplates, TemplatesAreBuiltIn) {
  for (const char *name : {"generic_header", "logon"})
    EXPECT_FALSE(EmbeddedPageTemplate(name).empty()) << name;
  EXPECT_TRUE(EmbeddedPageTemplate("missing").empty());
}

// Each case writes its own branding files. With none, the template's own image is shown. The
// general TR-HEADER.htm replaces that image and is followed by the escaped title ("T & T" becomes
// "T &amp; T"). The page's own TRLOGON-HEADER.htm takes the place of the general file.
TEST_F(PageTemplates, GenericHeaderUsesTheBrandingFileInsteadOfItsOwn) {
  struct Case {
    const char *name;
    std::map<std::string, std::string> files;
    std::string expected, absent;
  } cases[] = {
      {"no branding", {}, "images/TrelliMonitor.jpg", ""},
      {"general header with the title",
       {{"TR-HEADER.htm", "<div>general</div>"}},
       "<div>general</div><p align=\"center\"><font face=\"Arial\" size=\"4\">T &amp; T</font></p>",
       "images/TrelliMonitor.jpg"},
      {"page header wins",
       {{"TR-HEADER.htm", "<div>general</div>"}, {"TRLOGON-HEADER.htm", "<div>own</div>"}},
       "<div>own</div>",
       "general"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The files are removed again at the end of each case, so every case starts from only its own
    // files.
    for (const auto &[name, content] : c.files)
      writeFile(dir.file(name), content);
    std::ostringstream out;
    vltr::web::WriteGenericHeader("TRLOGON", "T & T", "Title <b>", "Text", out);
    std::string page = out.str();
    EXPECT_NE(page.find(c.expected), std::string::npos) << page;
    // The first case has no text that must be absent, so the check is skipped for it.
    if (!c.absent.empty()) {
      EXPECT_EQ(page.find(c.absent), std::string::npos) << page;
    }
    // The third argument's markup must come out escaped, wherever the header is taken from.
    EXPECT_NE(page.find("Title &lt;b&gt;"), std::string::npos);
    EXPECT_NE(page.find("PAGEHOST"), std::string::npos);
    EXPECT_NE(page.find("Velorin Trelli Print Queue Monitor"), std::string::npos);
    EXPECT_NE(page.find("4.2"), std::string::npos);
    EXPECT_NE(page.find("</table>"), std::string::npos) << "the template's tail is written";
    // No "##" left in the page means that every marker of the template was filled.
    EXPECT_EQ(page.find("##"), std::string::npos) << page;
    for (const auto &entry : c.files)
      std::remove(dir.file(entry.first).c_str());
  }
}

// The footer is searched for in order: the page's own file, then TR-FOOTER.htm, then the built-in
// footer. The files are added from the last of these to the first, so each step shows the next
// source taking over.
TEST_F(PageTemplates, FooterFromThePageFileTheGeneralFileOrBuiltIn) {
  std::ostringstream builtIn;
  vltr::web::WritePageFooter("TRLOGON", builtIn);
  EXPECT_NE(builtIn.str().find("images/velorinbaselogo.gif"), std::string::npos);
  writeFile(dir.file("TR-FOOTER.htm"), "general footer");
  std::ostringstream general;
  vltr::web::WritePageFooter("TRLOGON", general);
  EXPECT_EQ(general.str(), "general footer");
  writeFile(dir.file("TRLOGON-FOOTER.htm"), "own footer");
  std::ostringstream own;
  vltr::web::WritePageFooter("TRLOGON", own);
  EXPECT_EQ(own.str(), "own footer");
}

// A worker keeps the names of the HTML directory between pages once the
// directory has not changed for a second, and opens only the branding files
// it holds: a file that comes, changes or goes shows at the next page all
// the same, also in another directory put in the place of the first.
TEST_F(PageTemplates, BrandingFilesShowAtTheNextPageWhenKnownNamesAreKept) {
  using namespace std::chrono_literals;
  // Sets the directory's change time to an hour ago, so the directory counts as unchanged for more
  // than a second and its names are kept.
  const auto settle = [&](const std::string &directory) {
    std::filesystem::last_write_time(directory, std::filesystem::file_time_type::clock::now() - 1h);
  };
  const auto footer = [] {
    std::ostringstream out;
    vltr::web::WritePageFooter("TRLOGON", out);
    return out.str();
  };
  const std::string builtIn = footer();
  ASSERT_NE(builtIn.find("images/velorinbaselogo.gif"), std::string::npos);
  settle(dir.path());
  EXPECT_EQ(footer(), builtIn);
  // Writing the file comes right after the directory was settled: a new file must still show at
  // the next page.
  writeFile(dir.file("TR-FOOTER.htm"), "general footer");
  EXPECT_EQ(footer(), "general footer") << "a file that came";
  settle(dir.path());
  EXPECT_EQ(footer(), "general footer");
  // Rewriting a file that already exists leaves the directory's names as they were, yet the next
  // page must show the new content.
  writeFile(dir.file("TR-FOOTER.htm"), "changed footer");
  EXPECT_EQ(footer(), "changed footer") << "a file changed in place";
  std::filesystem::remove(dir.file("TR-FOOTER.htm"));
  EXPECT_EQ(footer(), builtIn) << "a file that went";
  settle(dir.path());
  EXPECT_EQ(footer(), builtIn);

  // Another directory of the same change time at the same path.
  const auto before = std::filesystem::last_write_time(dir.path());
  const std::string moved = dir.path() + ".old";
  std::filesystem::rename(dir.path(), moved);
  std::filesystem::create_directory(dir.path());
  writeFile(dir.file("TRLOGON-FOOTER.htm"), "own footer");
  std::filesystem::last_write_time(dir.path(), before);
  EXPECT_EQ(footer(), "own footer") << "another directory";
  // Removes the renamed first directory.
  std::filesystem::remove_all(moved);
}

// The logon form posts back to the page first asked for, and only to a page
// of this server: the request's text is escaped, and an address elsewhere
// would receive the Administrators password.
TEST_F(PageTemplates, LogonPagePostsBackSafely) {
  // A request text that starts with a single "/" becomes the form's action, with its markup
  // escaped. None at all, a full address, a "//" prefix or a "/\" prefix all give "/".
  struct Case {
    std::optional<std::string> parameters;
    std::string action;
  } cases[] = {
      {"/PrintQPrintQ.vlp?Printer=P1&x=\"><script>",
       "/PrintQPrintQ.vlp?Printer=P1&amp;x=&quot;&gt;&lt;script&gt;"},
      {std::nullopt, "/"},
      {"http://evil.example/steal", "/"},
      {"//evil.example/steal", "/"},
      {"/\\evil.example", "/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.parameters.value_or("(none)"));
    const std::string page = vltr::web::BuildLogon(c.parameters);
    EXPECT_NE(page.find("action=\"" + c.action + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("name=\"hPassword\" size=\"45\""), std::string::npos);
    EXPECT_NE(page.find("name=\"btnLogon\""), std::string::npos);
    EXPECT_NE(page.find("Please login to Velorin."), std::string::npos);
    EXPECT_NE(page.find("</html>"), std::string::npos);
    // No raw script tag may reach the page, whatever the request text held.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
  }
}

// Each line of the body ends in CRLF, including a last line that had no newline. An empty line
// becomes a single space, and an existing CRLF is kept. An empty file gives an empty body. A
// 2000-character line is split after 1998 characters, leaving "xx" on a line of its own.
TEST(WebResponses, PageBodyLines) {
  struct Case {
    std::string file, body;
  } cases[] = {
      {"", ""},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\n\nb", "a\r\n \r\nb\r\n"},
      {"crlf\r\n", "crlf\r\n"},
      {std::string(2000, 'x') + "\n", std::string(1998, 'x') + "\r\nxx\r\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vltr::web::PageBodyFromFile(c.file), c.body) << c.file.substr(0, 20);
}

// The fields are used as given: tm_mon 11 gives "Dec" and tm_wday 0 gives "Sun", with day, hour,
// minute and second padded to two digits. HeaderSafe drops every CR and LF, so a header value
// cannot start a new header.
TEST(WebResponses, DateAndHeaderTexts) {
  std::tm time{};
  time.tm_year = 2026 - 1900;
  time.tm_mon = 11;
  time.tm_mday = 6;
  time.tm_wday = 0;
  time.tm_hour = 8;
  time.tm_min = 4;
  time.tm_sec = 9;
  EXPECT_EQ(vltr::web::FormatHTTPDate(time), "Sun, 06 Dec 2026 08:04:09 GMT");
  EXPECT_EQ(vltr::web::HeaderSafe("a\r\nSet-Cookie: x\rb\n"), "aSet-Cookie: xb");
}

} // namespace
