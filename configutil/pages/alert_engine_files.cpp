// See alert_engine_files.h. As with the contacts, each kind's old entries
// are deleted from 1 to the first gap before the list is written with fresh
// numbers.
#include "configutil/pages/alert_engine_files.h"

#include "alertengine/alert_engine.h"
#include "configutil/pages/page_support.h"
#include "outside/vlTRLog.h"
#include "outside/vlTRREG.h"

#include <QFile>

#include <array>

// The templates live in the library's resources; a static library must
// register them itself.
static void loadTemplates() {
  Q_INIT_RESOURCE(alertengine);
}

namespace vltr::cfg {

namespace {

constexpr std::size_t kFileCapacity = 256;
constexpr const char *kModule = "CMonitorScriptsPage";

const std::array<ScriptKind, kScriptKindCount> kKinds = {{
    {"Run as a standard Windows batch file", "BATCH", "SCRIPTCMD", false},
    {"Run as VBScript or Windows Scripting Host file", "VBSCRIPT", "SCRIPTVB", false},
    {"Send a SYSLOG file (click Edit for template)", "SYSLOG", "SCRIPTSYSLOG", true},
    {"Send an SMTP e-mail file (click Edit for template)", "SMTP", "SCRIPTSMTP", true},
    {"Send an HTTP web page (click Edit for template)", "HTTP", "SCRIPTHTTP", true},
}};

constexpr std::array<const char *, kScriptKindCount> kTemplateFiles = {
    ":/alertengine/alertengine-command.sh", ":/alertengine/alertengine-script.sh",
    ":/alertengine/alertengine-syslog.txt", ":/alertengine/alertengine-smtp.txt",
    ":/alertengine/alertengine-http.txt"};

// The order in which the list is read (each entry goes to the top).
constexpr std::array<int, kScriptKindCount> kReadOrder = {0, 1, 2, 4, 3};

std::string valueName(int kind, const char *suffix, int n) {
  return std::string(kKinds[kind].prefix) + suffix + std::to_string(n);
}

} // namespace

const ScriptKind &scriptKind(int code) {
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
  return std::string(VLTR_ROOT_KEY) + "\\AlertEngine";
}

std::vector<ScriptEntry> GetScriptsFromREG() {
  std::vector<ScriptEntry> scripts;
  VLREGKEY key = 0;
  if (vlREG_OpenKey(AlertEngineKey(), VLREG_KEY_READ, &key) != VLREG_OK) {
    vlLog_Write(kLogWarning, 0, nullptr, kModule, "GetContactsFromREG", "ss",
                "Warning: Unable to open the registry key ", AlertEngineKey().c_str());
    return scripts;
  }
  for (int kind : kReadOrder) {
    std::string file;
    for (int n = 1;
         vlREG_ReadKeyString(key, valueName(kind, "", n), &file, kFileCapacity) == VLREG_OK; ++n) {
      ScriptEntry entry;
      entry.file = file;
      if (vlREG_ReadKeyNumber(key, valueName(kind, "LEVEL", n), &entry.levels) == VLREG_OK)
        entry.type = kKinds[kind].typeText;
      std::string text;
      if (vlREG_ReadKeyString(key, valueName(kind, "MASK", n), &text, kFileCapacity) == VLREG_OK)
        entry.schedule.mask = text;
      if (vlREG_ReadKeyString(key, valueName(kind, "STARTTIME", n), &text, kFileCapacity) ==
          VLREG_OK)
        entry.schedule.startTime = text;
      if (vlREG_ReadKeyString(key, valueName(kind, "ENDTIME", n), &text, kFileCapacity) == VLREG_OK)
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
    for (int kind = 0; kind < kScriptKindCount; ++kind) {
      for (int n = 1; vlREG_DeleteValue(key, valueName(kind, "", n)) != 0; ++n) {
        for (const char *suffix : {"LEVEL", "MASK", "STARTTIME", "ENDTIME"})
          vlREG_DeleteValue(key, valueName(kind, suffix, n));
      }
    }
  } else {
    vlLog_Write(kLogWarning, 0, nullptr, kModule, function, "ss",
                "Warning: Unable to open the registry key ", path.c_str());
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
  std::array<int, kScriptKindCount> counters{};
  bool written = true;
  for (const ScriptEntry &entry : scripts) {
    const std::optional<int> kind = scriptKindOf(entry.type);
    if (!kind)
      continue;
    const int n = ++counters[*kind];
    const std::string name = valueName(*kind, "", n);
    if (vlREG_WriteKeyString(key, name, entry.file) != VLREG_OK) {
      vlLog_Write(kLogWarning, 0, nullptr, kModule, function, "ss",
                  "Warning: Unable to Set the registry value - ", name.c_str());
      written = false;
      break;
    }
    vlREG_WriteKeyNumber(key, valueName(*kind, "LEVEL", n), entry.levels);
    vlREG_WriteKeyString(key, valueName(*kind, "MASK", n), entry.schedule.mask);
    vlREG_WriteKeyString(key, valueName(*kind, "STARTTIME", n), entry.schedule.startTime);
    vlREG_WriteKeyString(key, valueName(*kind, "ENDTIME", n), entry.schedule.endTime);
  }
  vlREG_CloseKey(key);
  return written;
}

QString scriptFileName(const QString &fileValue) {
  std::string path;
  std::string parameters;
  alertengine::SplitScriptSpecification(toBytes(fileValue.trimmed()), &path, &parameters);
  QString name = fromBytes(path);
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
  return path.startsWith(QLatin1Char('/'));
}

QString scriptTemplate(int kind) {
  loadTemplates();
  QFile file(QString::fromLatin1(kTemplateFiles.at(static_cast<std::size_t>(kind))));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll());
}

} // namespace vltr::cfg
