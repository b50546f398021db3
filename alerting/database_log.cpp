// The statement of each alert and its run through vlTRDB.
#include "alerting/database_log.h"

#include "alerting/alert_records.h"
#include "alerting/alert_settings.h"
#include "alerting/alert_time.h"
#include "foundation/vlTRLog.h"
#include "runtime/activity_feed.h"
#include "system/vlTRDB.h"

#include <algorithm>

namespace vltr::alerting {

namespace {

constexpr const char *kFunction = "WriteToDatabaseFromFile";

// Replaces every character of from in text by a blank.
void blankOut(std::string &text, std::string_view from) {
  // Each character of text that also appears in from becomes a blank; the length of text never
  // changes.
  std::replace_if(
      text.begin(), text.end(), [from](char c) { return from.find(c) != std::string_view::npos; },
      ' ');
}

// True when the whole text is a number that SQL reads as one.
bool plainNumber(const std::string &text) {
  // An optional leading sign; a sign alone, or an empty text, is not a number.
  std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (start >= text.size())
    return false;
  bool digits = false, point = false;
  // Digits with at most one point: "-3.5" passes, "1.2.3" fails at the second point, "." fails
  // because no digit was seen, and exponents such as "1e5" are rejected.
  for (std::size_t i = start; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9')
      digits = true;
    else if (c == '.' && !point)
      point = true;
    else
      return false;
  }
  return digits;
}

// True when text holds a placemarker token.
bool holdsPlacemarker(std::string_view text) {
  // Each '<' is tried as the start of a token; a '<' that PlacemarkerLength rejects is ordinary
  // text.
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
    if (PlacemarkerLength(text, at) > 0)
      return true;
  return false;
}

// The end of a quoted part that opens at text[open] (the index of its
// closing quote, or text.size() when it is not closed); a doubled quote
// stands for one inside it.
std::size_t closingQuote(std::string_view text, std::size_t open) {
  const char quote = text[open];
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != quote)
      continue;
    // Example: in 'it''s' the pair after "it" is skipped as one quote, and the index of the final
    // quote is returned.
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i;
  }
  return text.size();
}

// A literal's text with its doubled quotes made single again.
std::string unescapedLiteral(std::string_view content) {
  std::string text;
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Only doubled single quotes are collapsed: it''s becomes it's, since the value is bound
    // rather than written into SQL.
    text += content[i];
    if (content[i] == '\'' && i + 1 < content.size() && content[i + 1] == '\'')
      ++i;
  }
  return text;
}

} // namespace

PlacemarkerValues DatabaseValuesFor(const AlertRecord &record, const std::string &timeNow) {
  PlacemarkerValues values = PlacemarkerValuesFor(record, timeNow);
  // Quotes are blanked only in these free-text fields; the title and the system facts keep theirs.
  for (std::string *value :
       {&values.message, &values.info1, &values.info2, &values.info3, &values.source})
    blankOut(*value, "'\"");
  // The view needs an explicit length of 1: a plain "\0" literal would make an empty view and
  // blank nothing.
  for (std::string *value : {&values.message, &values.title, &values.loggedTime, &values.timeNow,
                             &values.info1, &values.info2, &values.info3, &values.source,
                             &values.osName, &values.servicePack, &values.serverName})
    blankOut(*value, std::string_view("\0", 1));
  return values;
}

BoundStatement BuildDatabaseStatement(const std::string &statementTemplate, int errorType,
                                      const PlacemarkerValues &values, int dateFormat) {
  BoundStatement statement;
  const std::string_view text = statementTemplate;
  // Every part of the template expands with the same routine and date order; only the inserter,
  // which decides how a value enters the output, differs by context.
  auto expand = [&](std::string_view part, const PlacemarkerInserter &insert) {
    return ExpandPlacemarkers(PlacemarkerRoutine::String, errorType, part, values, dateFormat,
                              insert);
  };
  const PlacemarkerInserter asItIs = [](std::string &out, std::string_view value) {
    out.append(value);
  };
  // Outside quotes a plain number is written into the SQL as it is; any other value becomes a "?"
  // and is bound, in order of appearance, in statement.values.
  const PlacemarkerInserter numberOrMarker = [&statement](std::string &out,
                                                          std::string_view value) {
    if (plainNumber(std::string(value))) {
      out.append(value);
      return;
    }
    out += '?';
    statement.values.emplace_back(value);
  };
  // Inside double quotes (an identifier) the value is written in place, with its own double quotes
  // blanked so it cannot end the quoted part early.
  const PlacemarkerInserter withoutDoubleQuotes = [](std::string &out, std::string_view value) {
    std::string cleaned(value);
    blankOut(cleaned, "\"");
    out += cleaned;
  };

  std::size_t position = 0;
  // Each pass takes the unquoted run up to the next quote, then the whole quoted part that starts
  // there.
  while (position < text.size()) {
    std::size_t open = text.find_first_of("'\"", position);
    if (open == std::string_view::npos)
      open = text.size();
    // Markers are appended by the inserter as they come, so the text is
    // built in statement order.
    statement.text += expand(text.substr(position, open - position), numberOrMarker);
    if (open >= text.size())
      break;
    std::size_t close = closingQuote(text, open);
    std::string_view content = text.substr(open + 1, close - open - 1);
    if (text[open] == '"') {
      statement.text += '"' + expand(content, withoutDoubleQuotes) + '"';
    } else if (holdsPlacemarker(content)) {
      statement.values.push_back(expand(unescapedLiteral(content), asItIs));
      statement.text += '?';
    } else {
      // A literal without placemarkers is copied with its quotes; min keeps the copy inside the
      // text when the quote is not closed.
      statement.text.append(text.substr(open, std::min(close + 1, text.size()) - open));
    }
    // For an unclosed quote close is text.size(), so position passes the end and the loop stops.
    position = close + 1;
  }
  return statement;
}

bool WriteAlertToDatabase(const AlertRecord &record) {
  // Read once per process and kept, so a change takes effect only at the next start.
  DatabaseSettings settings = ReadDatabaseSettings();
  if (!settings.enabled)
    return false;
  vlDBConnection *connection = nullptr;
  long status = 0;
  char *errorText = nullptr;
  // A failed connection is logged with the library's error text, which is then freed, and returns
  // false without building the statement.
  if (vlDB_Connect(&connection, settings.dataSource, settings.loginName, settings.password, 1,
                   &status, &errorText) != 0) {
    vlLog_Line(kLogError, kAlertModule, kFunction, "ss",
               "Unable to write triggered alert to the Alert Database. Unable to connect to the "
               "database. ",
               errorText ? errorText : "");
    vlDB_FreeErrorText(errorText);
    return false;
  }
  // The statement is built only after the connection succeeds, with the current alert time and the
  // placemarker date order.
  BoundStatement statement =
      BuildDatabaseStatement(settings.statement, record.errorType,
                             DatabaseValuesFor(record, FormatAlertTime()), PlacemarkerDateFormat());
  runtime::PublishActivity(runtime::kActivityAlertNotify,
                           "Logging alert to the database " + settings.dataSource);
  long rows = 0;
  // An execution failure is logged, yet the function still returns true: the result reports only
  // whether a connection was made.
  if (vlDB_ExecuteWithValues(&connection, statement.text, statement.values, &rows, &errorText,
                             kDatabaseTimeoutSeconds) != 0) {
    vlLog_Line(kLogError, kAlertModule, kFunction, "ss",
               "Unable to write triggered alert to the Alert Database. Error executing query. ",
               errorText ? errorText : "");
    vlDB_FreeErrorText(errorText);
  }
  // Reached on both the success and the failure path of the execution, so the connection is always
  // closed.
  vlDB_Disconnect(&connection, 0, 0, 0);
  return true;
}

int WriteToDatabaseFromFile(const std::string &recordPath) {
  // The same write as WriteAlertToDatabase, with its result given as 1 or 0.
  return vltr::alerting::WriteAlertToDatabase(vltr::alerting::ReadAlertRecord(recordPath)) ? 1 : 0;
}

} // namespace vltr::alerting
