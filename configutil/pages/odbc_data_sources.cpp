// See odbc_data_sources.h.
#include "configutil/pages/odbc_data_sources.h"

#include "foundation/vlTRLog.h"

#include <odbcinst.h>

namespace vltr::cfg {

namespace {

// The installer's first queued message, or a fallback text.
std::string installerError(const char *fallback) {
  // Record 1 is the installer's first queued error. An empty message, or a failed call, yields the
  // fallback text.
  DWORD code = 0;
  char message[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  if (SQL_SUCCEEDED(SQLInstallerError(1, &code, message, sizeof(message), &length)) &&
      message[0] != '\0')
    return message;
  return fallback;
}

// "DSN=name\0key=value\0...\0\0", as SQLConfigDataSource takes its attributes.
std::string attributeBlock(const NewDataSource &source) {
  // For example, the name "Logs" with Database=/tmp/a.db gives "DSN=Logs\0Database=/tmp/a.db\0\0".
  // Every pair ends with a NUL, and a second NUL closes the block.
  std::string block = "DSN=" + source.name;
  block += '\0';
  for (const auto &[key, value] : source.attributes) {
    block += key + "=" + value;
    block += '\0';
  }
  block += '\0';
  return block;
}

// Writes the entry directly into the scope's odbc.ini.
bool writeDataSource(const NewDataSource &source, std::string *error) {
  // The config mode picks the user or system odbc.ini for the profile writes that follow; it is
  // set back to ODBC_BOTH_DSN afterwards, even when a write failed.
  const UWORD mode = source.scope == DataSourceScope::System ? ODBC_SYSTEM_DSN : ODBC_USER_DSN;
  SQLSetConfigMode(mode);
  // The DSN entry is written first, then each attribute as a key in its section, stopping at the
  // first write that fails.
  bool written = SQLWriteDSNToIni(source.name.c_str(), source.driver.c_str());
  for (const auto &[key, value] : source.attributes) {
    if (!written)
      break;
    written =
        SQLWritePrivateProfileString(source.name.c_str(), key.c_str(), value.c_str(), "odbc.ini");
  }
  if (!written)
    *error = installerError("The data source could not be written");
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return written;
}

} // namespace

std::vector<std::string> InstalledOdbcDrivers() {
  // The installer fills the buffer with NUL-separated names ending in an empty one; the loop stops
  // at that empty name or at the end of the buffer.
  std::vector<char> buffer(16384);
  WORD used = 0;
  if (!SQLGetInstalledDrivers(buffer.data(), static_cast<WORD>(buffer.size()), &used))
    return {};
  std::vector<std::string> drivers;
  for (const char *name = buffer.data(); *name != '\0' && name < buffer.data() + buffer.size();
       name += std::char_traits<char>::length(name) + 1)
    drivers.emplace_back(name);
  return drivers;
}

bool CreateOdbcDataSource(const NewDataSource &source, std::string *error) {
  // A missing name or driver is refused before any installer call is made.
  if (source.name.empty() || source.driver.empty()) {
    *error = "A data source needs a name and a driver";
    return false;
  }
  const WORD request = source.scope == DataSourceScope::System ? ODBC_ADD_SYS_DSN : ODBC_ADD_DSN;
  const std::string attributes = attributeBlock(source);
  // The driver's own setup is tried first; if it fails, the reason is logged at detail level and
  // the entry is written directly.
  if (SQLConfigDataSource(nullptr, request, source.driver.c_str(), attributes.c_str()))
    return true;
  vlLog_Line(kLogDetail, "vlTRPrintQCfg", "CreateOdbcDataSource", "ssss",
             "The driver's setup did not add the data source, writing it directly: ",
             source.driver.c_str(), " - ", installerError("no message").c_str());
  return writeDataSource(source, error);
}

} // namespace vltr::cfg
