// The Alert Engine files as the Alerting page lists them, and their values
// under the AlertEngine key that the service's Alert Engine reads: per kind
// a numbered list of the file value (a path, optionally quoted, and
// parameters), its level mask and an optional weekday and time window.
#pragma once

#include "configutil/pages/level_schedule_box.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vltr::cfg {

inline constexpr int kScriptKindCount = 5;

// A kind's texts, by its code (0 command ... 4 HTTP, the Alert Engine's own).
struct ScriptKind {
  const char *comboText;
  const char *typeText; // the list's "Type"
  bool hasTemplateMessage;
};
const ScriptKind &scriptKind(int code);
// The code of a list "Type" text; nullopt for any other text.
std::optional<int> scriptKindOf(const std::string &typeText);

struct ScriptEntry {
  std::string file;
  std::uint32_t levels = 0;
  std::string type; // "BATCH", "SMTP" ...; empty without a stored level value
  AlertSchedule schedule;
};

// CurrentVersion\AlertEngine.
std::string AlertEngineKey();

// The stored files in list order: SMTP files first, then HTTP, SysLog,
// VBScript and command files, each kind in reverse registry order.
std::vector<ScriptEntry> GetScriptsFromREG();
// Replaces the stored files with the list; entries without a known type are
// not stored. False when the key could not be opened or a write failed.
bool SetScriptsInREG(const std::vector<ScriptEntry> &scripts);

// The file a file value names, as the Alert Engine splits it: the quoted
// path without its quotes, or the text up to the first blank.
QString scriptFileName(const QString &fileValue);
// True for a value naming a file by its full path.
bool isFullPath(const QString &fileValue);
// The built-in starting text of a new file of the kind.
QString scriptTemplate(int kind);

} // namespace vltr::cfg
