// See alert_engine_files.h. As with the contacts, each kind's old entries
// are deleted from 1 to the first gap before the list is written with fresh
// numbers.
#include "configutil/pages/alert_engine_files.h"

#include "alertengine/alert_engine.h"
#include "config_stores/vlTRREG.h"
#include "configutil/pages/page_support.h"
#include "foundation/vlTRLog.h"
#include "settings/settings_table.h"
#include "settings/utility_names.h"

#include <QFile>

#include <array>

// The templates live in the library's resources; a static library must
// register them itself.
static void loadTemplates() {
  // Called by scriptTemplate before every read, so the resources are registered before the first
  // template file is opened.
  Q_INIT_RESOURCE(alertengine);
}

namespace vltr::cfg {

namespace {

using namespace settings;

constexpr std::size_t kFileCapacity = 256;
constexpr const char *kModule = "CMonitorScriptsPage";

// Indexed by kind code, and every typeText here is non-empty, so an entry whose type is empty
// matches no kind in scriptKindOf.
const std::array<ScriptKind, kScriptKindCount> kKinds = {{
    {"Run as a standard Windows batch file", "BATCH", false},
    {"Run as VBScript or Windows Scripting Host file", "VBSCRIPT", false},
    {"Send a SYSLOG file (click Edit for template)", "SYSLOG", true},
    {"Send an SMTP e-mail file (click Edit for template)", "SMTP", true},
    {"Send an HTTP web page (click Edit for template)", "HTTP", true},
}};

// A kind's numbered values: the file, its level mask and its window.
struct KindValues {
  Setting file;
  Setting level;
  Window window;
  // The values deleted together with a file number; the file itself is left out because its
  // deletion decides whether the delete loop goes on.
  std::array<Setting, 4> extras() const {
    return {level, window.mask, window.startTime, window.endTime};
  }
};

// Row i holds the value names of kKinds[i], so the code from scriptKindOf selects both the texts
// and the registry values.
constexpr std::array<KindValues, kScriptKindCount> kValues = {{
    {kScriptCmdFile, kScriptCmdLevel, {kScriptCmdMask, kScriptCmdStartTime, kScriptCmdEndTime}},
    {kScriptVbFile, kScriptVbLevel, {kScriptVbMask, kScriptVbStartTime, kScriptVbEndTime}},
    {kScriptSysLogFile,
     kScriptSysLogLevel,
     {kScriptSysLogMask, kScriptSysLogStartTime, kScriptSysLogEndTime}},
    {kScriptSmtpFile,
     kScriptSmtpLevel,
     {kScriptSmtpMask, kScriptSmtpStartTime, kScriptSmtpEndTime}},
    {kScriptHttpFile,
     kScriptHttpLevel,
     {kScriptHttpMask, kScriptHttpStartTime, kScriptHttpEndTime}},
}};

constexpr std::array<const char *, kScriptKindCount> kTemplateFiles = {
    ":/alertengine/alertengine-command.sh", ":/alertengine/alertengine-script.sh",
    ":/alertengine/alertengine-syslog.txt", ":/alertengine/alertengine-smtp.txt",
    ":/alertengine/alertengine-http.txt"};

// The order in which the list is read (each entry goes to the top).
constexpr std::array<int, kScriptKindCount> kReadOrder = {0, 1, 2, 4, 3};

} // namespace

const ScriptKind &scriptKind(int code) {
  // at() throws for a code outside 0 to 4 rather than reading past the table.
  return kKinds.at(static_cast<std::size_t>(code));
}

std::optional<int> scriptKindOf(const std::string &typeText) {
  for (int code = 0; code < kScriptKindCount; ++code) {
    if (typeText == kKinds[code].typeText)
      return code;
  }
  return std::nullopt;
}

std::string AlertEngineKey() {
  return keyPath(Key::AlertEngine);
}

std::vector<ScriptEntry> GetScriptsFromREG() {
  std::vector<ScriptEntry> scripts;
  VLREGKEY key = 0;
  if (vlREG_OpenKey(AlertEngineKey(), VLREG_KEY_READ, &key) != VLREG_OK) {
    vlLog_Line(kLogWarning, kModule, "GetContactsFromREG", "ss",
               "Warning: Unable to open the registry key ", AlertEngineKey().c_str());
    return scripts;
  }
  // Reading kinds 0, 1, 2, 4, 3 and inserting each entry at the front reverses everything: with
  // command files 1 and 2 and one SMTP file, the list becomes SMTP 1, command 2, command 1.
  for (int kind : kReadOrder) {
    const KindValues &values = kValues[kind];
    std::string file;
    // Numbers run from 1 and stop at the first missing file value, so entries stored after a gap
    // are never read.
    for (int n = 1; fetchText(key, values.file, &file, n, kFileCapacity) == Outcome::Ok; ++n) {
      ScriptEntry entry;
      entry.file = file;
      // The type is set only when the level value is found; an entry without it keeps an empty
      // type, and a later SetScriptsInREG does not store it.
      if (fetchNumber(key, values.level, &entry.levels, n) == Outcome::Ok)
        entry.type = kKinds[kind].typeText;
      std::string text;
      if (fetchText(key, values.window.mask, &text, n, kFileCapacity) == Outcome::Ok)
        entry.schedule.mask = text;
      if (fetchText(key, values.window.startTime, &text, n, kFileCapacity) == Outcome::Ok)
        entry.schedule.startTime = text;
      if (fetchText(key, values.window.endTime, &text, n, kFileCapacity) == Outcome::Ok)
        entry.schedule.endTime = text;
      scripts.insert(scripts.begin(), entry);
    }
  }
  vlREG_CloseKey(key);
  return scripts;
}

bool SetScriptsInREG(const std::vector<ScriptEntry> &scripts) {
  const std::string path = AlertEngineKey();
  const char *function = "CMonitorScriptsPage::SetContactsInREG";
  VLREGKEY key = 0;
  if (vlREG_OpenKey(path, VLREG_SET_VALUE, &key) == VLREG_OK) {
    for (const KindValues &values : kValues) {
      // Stops at the first number whose file value cannot be deleted, so values numbered at or
      // above it stay in place.
      for (int n = 1; deleteValue(key, values.file, n); ++n) {
        for (Setting extra : values.extras())
          deleteValue(key, extra, n);
      }
    }
  } else {
    vlLog_Line(kLogWarning, kModule, function, "ss", "Warning: Unable to open the registry key ",
               path.c_str());
    // A zero result from creating the key counts as failure, and the function returns false
    // without writing anything.
    if (vlREG_CreateKey(path) == 0) {
      vlLog_Write(kLogWarning, 1, nullptr, kModule, function, "ss",
                  "Warning: Unable to create the registry key ", path.c_str());
      return false;
    }
    if (vlREG_OpenKey(path, VLREG_SET_VALUE, &key) != VLREG_OK) {
      vlLog_Write(kLogWarning, 1, nullptr, kModule, function, "sss",
                  "Warning: Unable to open the registry key", " ", path.c_str());
      return false;
    }
  }
  // Each kind numbers its entries from 1 in list order, independently of the other kinds, so a
  // kind's values have no gaps and read back fully.
  std::array<int, kScriptKindCount> counters{};
  bool written = true;
  for (const ScriptEntry &entry : scripts) {
    const std::optional<int> kind = scriptKindOf(entry.type);
    if (!kind)
      continue;
    const int n = ++counters[*kind];
    const KindValues &values = kValues[*kind];
    // Only a failed file write stops the loop; the level and window writes are not checked, and
    // entries already written stay stored.
    if (!storeText(key, values.file, entry.file, n)) {
      vlLog_Line(kLogWarning, kModule, function, "ss",
                 "Warning: Unable to Set the registry value - ",
                 utilityValueName(values.file, n).c_str());
      written = false;
      break;
    }
    storeNumber(key, values.level, entry.levels, n);
    storeText(key, values.window.mask, entry.schedule.mask, n);
    storeText(key, values.window.startTime, entry.schedule.startTime, n);
    storeText(key, values.window.endTime, entry.schedule.endTime, n);
  }
  // Reached on every path that opened the key, whether or not a write failed.
  vlREG_CloseKey(key);
  return written;
}

QString scriptFileName(const QString &fileValue) {
  std::string path;
  std::string parameters;
  alertengine::SplitScriptSpecification(toBytes(fileValue.trimmed()), &path, &parameters);
  QString name = fromBytes(path);
  // Removes at most one quote at each end; quotes inside the name stay.
  if (name.startsWith(QLatin1Char('"')))
    name.remove(0, 1);
  if (name.endsWith(QLatin1Char('"')))
    name.chop(1);
  return name;
}

bool isFullPath(const QString &fileValue) {
  QString path = fileValue.trimmed();
  if (path.startsWith(QLatin1Char('"')))
    path.remove(0, 1);
  // For example ' "/opt/a.sh" x' is trimmed, loses its leading quote and counts as a full path,
  // while 'a.sh' does not.
  return path.startsWith(QLatin1Char('/'));
}

QString scriptTemplate(int kind) {
  loadTemplates();
  // at() throws for a kind outside 0 to 4; a resource that cannot be opened yields an empty text.
  QFile file(QString::fromLatin1(kTemplateFiles.at(static_cast<std::size_t>(kind))));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll());
}

} // namespace vltr::cfg
