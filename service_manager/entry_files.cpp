// The files of a service entry: the configuration and the status, both plain
// key=value lines so an administrator can read them, and the atomic writes
// that keep a reader from ever seeing half of one.
#include "service_manager/scm_internal.h"

#include "foundation/ascii_text.h"
#include "foundation/durable_file.h"

#include <cerrno>
#include <charconv>

namespace vltr::scm::detail {

static bool parseNumber(std::string_view text, std::uint64_t max, std::uint64_t *value);
static bool parseSigned(std::string_view text, int *value);
static bool nextLine(std::string_view *text, std::string_view *line);

// Each environment variable is stored as its own line, "env.NAME=value"; parseConfig strips this
// prefix to get NAME back.
static constexpr std::string_view kEnvPrefix = "env.";

// Reads a whole file that must not exceed limit bytes. A link is never
// followed: the database may lie in a directory others can write to.
bool readSmallFile(const std::string &path, std::size_t limit, std::string *content, int *error) {
  vltr::file::ReadOptions options;
  options.followSymlink = false;
  // Symlinks are not followed and the file may be at most limit bytes. On failure only *error is
  // set and *content is left as it was.
  vltr::file::ReadResult read = vltr::file::ReadWholeFile(path, limit, options);
  if (!read) {
    *error = read.error;
    return false;
  }
  *content = std::move(read.text);
  return true;
}

// Replaces path atomically; durable also flushes it (and its directory) to disk.
int writeFileAtomically(const std::string &path, const std::string &content, mode_t mode,
                        bool durable) {
  vltr::file::ReplaceOptions options;
  options.durable = durable;
  // The result is passed straight back; callers in the service manager treat 0 as success and any
  // other value as an errno for errorFromErrno.
  return vltr::file::ReplaceFileAtomically(path, content, mode, options);
}

// Backslash escapes for the bytes that would break a line: \\ \n \r and \xHH.
std::string escapeValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Escaping never shrinks the text, so the input size is a lower bound for the output.
  out.reserve(value.size());
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// The inverse of escapeValue. It fails on a lone trailing backslash, an unknown escape letter, or
// \x without two valid hex digits. On failure, *value holds whatever was decoded before the error.
bool unescapeValue(std::string_view text, std::string *value) {
  value->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *value += text[i];
      continue;
    }
    if (i + 1 >= text.size())
      return false;
    char kind = text[++i];
    if (kind == '\\') {
      *value += '\\';
    } else if (kind == 'n') {
      *value += '\n';
    } else if (kind == 'r') {
      *value += '\r';
    } else if (kind == 'x') {
      // i is now at the 'x', so both digits must lie at i+1 and i+2. For "\x4" (size 3), i is 1,
      // and 3 >= 3 rejects it.
      if (i + 2 >= text.size())
        return false;
      int high = ascii::hexDigit(text[i + 1]);
      int low = ascii::hexDigit(text[i + 2]);
      if (high < 0 || low < 0)
        return false;
      *value += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

std::string formatConfig(const ServiceConfig &config) {
  // parseConfig skips this header because the line starts with '#'.
  std::string text = "# service entry, written by the service control manager\n";
  text += "name=" + escapeValue(config.name) + "\n";
  text += "displayName=" + escapeValue(config.displayName) + "\n";
  text += "description=" + escapeValue(config.description) + "\n";
  text += "programPath=" + escapeValue(config.programPath) + "\n";
  text += "serviceType=" + std::to_string(config.serviceType) + "\n";
  text += "startType=" + std::to_string(config.startType) + "\n";
  text += "errorControl=" + std::to_string(config.errorControl) + "\n";
  for (const auto &[name, value] : config.environment)
    text += std::string(kEnvPrefix) + name + "=" + escapeValue(value) + "\n";
  return text;
}

bool parseConfig(std::string_view text, ServiceConfig *config) {
  if (text.size() > kMaxConfigBytes)
    return false;
  *config = ServiceConfig{};
  bool haveName = false;
  bool haveProgram = false;
  std::string_view line;
  while (nextLine(&text, &line)) {
    if (line.empty() || line.front() == '#')
      continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return false;
    std::string_view key = line.substr(0, equals);
    std::string value;
    // The value is unescaped before the key is looked at, so a bad escape rejects the whole file
    // even on a line whose key is ignored.
    if (!unescapeValue(line.substr(equals + 1), &value))
      return false;
    std::uint64_t number = 0;
    if (key == "name") {
      config->name = value;
      haveName = true;
    } else if (key == "displayName") {
      config->displayName = value;
    } else if (key == "description") {
      config->description = value;
    } else if (key == "programPath") {
      config->programPath = value;
      haveProgram = true;
    } else if (key == "serviceType" || key == "startType" || key == "errorControl") {
      // Bounding to UINT32_MAX makes the narrowing cast below lossless.
      if (!parseNumber(value, UINT32_MAX, &number))
        return false;
      auto field = static_cast<std::uint32_t>(number);
      if (key == "serviceType")
        config->serviceType = field;
      else if (key == "startType")
        config->startType = field;
      else
        config->errorControl = field;
    } else if (key.starts_with(kEnvPrefix)) {
      std::string_view name = key.substr(kEnvPrefix.size());
      // Only the name's shape is checked here, not the VLTR_ filter that CreateService applies. A
      // duplicate env key keeps its last value.
      if (!validEnvironmentName(name))
        return false;
      config->environment[std::string(name)] = value;
    }
    // Other keys come from a later version and are left alone.
  }
  // A file without name or programPath, or whose name would no longer pass validation, is treated
  // as damaged.
  return haveName && haveProgram && validServiceName(config->name);
}

std::string formatStatus(const StatusRecord &record) {
  const ServiceStatus &s = record.status;
  std::string text;
  // Every field is written on every call, in the key=value form parseStatus reads back.
  text += "state=" + std::to_string(s.currentState) + "\n";
  text += "serviceType=" + std::to_string(s.serviceType) + "\n";
  text += "controlsAccepted=" + std::to_string(s.controlsAccepted) + "\n";
  text += "win32ExitCode=" + std::to_string(s.win32ExitCode) + "\n";
  text += "serviceSpecificExitCode=" + std::to_string(s.serviceSpecificExitCode) + "\n";
  text += "checkPoint=" + std::to_string(s.checkPoint) + "\n";
  text += "waitHint=" + std::to_string(s.waitHint) + "\n";
  text += "pid=" + std::to_string(s.processId) + "\n";
  text += "startTime=" + std::to_string(record.startTime) + "\n";
  return text;
}

bool parseStatus(std::string_view text, StatusRecord *record) {
  if (text.size() > kMaxStatusBytes)
    return false;
  *record = StatusRecord{};
  bool haveState = false;
  std::string_view line;
  while (nextLine(&text, &line)) {
    if (line.empty())
      continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return false;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    ServiceStatus &s = record->status;
    std::uint64_t number = 0;
    if (key == "pid") {
      // pid is the one signed field. Negative values are refused, and 0 is allowed; the dispatcher
      // writes 0 for a stopped service.
      if (!parseSigned(value, &s.processId) || s.processId < 0)
        return false;
      continue;
    }
    // Every other key, known or not, must hold an unsigned decimal. startTime may use all 64 bits,
    // and the rest stay within 32 bits, so the cast that follows loses nothing.
    if (!parseNumber(value, key == "startTime" ? UINT64_MAX : UINT32_MAX, &number))
      return false;
    auto field = static_cast<std::uint32_t>(number);
    if (key == "state") {
      s.currentState = field;
      haveState = true;
    } else if (key == "serviceType") {
      s.serviceType = field;
    } else if (key == "controlsAccepted") {
      s.controlsAccepted = field;
    } else if (key == "win32ExitCode") {
      s.win32ExitCode = field;
    } else if (key == "serviceSpecificExitCode") {
      s.serviceSpecificExitCode = field;
    } else if (key == "checkPoint") {
      s.checkPoint = field;
    } else if (key == "waitHint") {
      s.waitHint = field;
    } else if (key == "startTime") {
      record->startTime = number;
    }
  }
  // 1 to 7 are the states a service can report (paused ones included).
  return haveState && record->status.currentState >= 1 && record->status.currentState <= 7;
}

// Splits off the next line (without its line end); false at the end.
static bool nextLine(std::string_view *text, std::string_view *line) {
  // A final "\n" yields no extra empty line. For "a\nb\n" this returns "a", then "b", then false
  // once the text is empty.
  if (text->empty())
    return false;
  std::size_t end = text->find('\n');
  if (end == std::string_view::npos) {
    *line = *text;
    *text = {};
  } else {
    *line = text->substr(0, end);
    text->remove_prefix(end + 1);
  }
  return true;
}

// Plain decimal without sign, spaces or leading '+', at most max.
static bool parseNumber(std::string_view text, std::uint64_t max, std::uint64_t *value) {
  // 20 digits is the length of UINT64_MAX. The length check turns away absurd input before
  // parsing; from_chars then rejects any sign or leading space for an unsigned type.
  if (text.empty() || text.size() > 20)
    return false;
  std::uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Trailing characters ("12x") leave end short and are rejected, and overflow reports
  // result_out_of_range. Leading zeros still pass.
  if (error != std::errc() || end != text.data() + text.size() || parsed > max)
    return false;
  *value = parsed;
  return true;
}

static bool parseSigned(std::string_view text, int *value) {
  // 11 characters fits "-2147483648", the longest int. from_chars accepts '-' but not '+'.
  if (text.empty() || text.size() > 11)
    return false;
  int parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size())
    return false;
  *value = parsed;
  return true;
}

// A name as the shell would take it: letters, digits and '_', not starting with a digit.
bool validEnvironmentName(std::string_view name) {
  // Names longer than 256 characters are refused, and so is the empty name.
  if (name.empty() || name.size() > 256 || (name.front() >= '0' && name.front() <= '9'))
    return false;
  for (char c : name) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok)
      return false;
  }
  return true;
}

} // namespace vltr::scm::detail
