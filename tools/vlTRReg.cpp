// vlTRReg - the registry store from the command line.
//
// Scripts, tests and the configuration utility (on a remote host, over SSH)
// read and change the registry with it. Every failure is one line on stderr
// and a non-zero exit: 1 when the operation failed, 2 for a bad command line.
#include "config_stores/vlTRREG.h"
#include "config_stores/registry_key_argument.h"
#include "config_stores/registry_store.h"
#include "config_stores/registry_text_encoding.h"
#include "foundation/ascii_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char *const kUsageText =
    "Usage: vlTRReg VERB ARGUMENTS\n"
    "The registry store (HKEY_LOCAL_MACHINE): the configuration in $VLTR_REGISTRY, else\n"
    "/etc/vltrprintq/registry.reg, with the values the programs write while they run\n"
    "(StoredMsgNo, LastRebootedFor, RunBefore, HTTPListenPortNo) kept apart in\n"
    "$VLTR_STATE_REGISTRY, else state.reg beside $VLTR_REGISTRY when that is set,\n"
    "else /var/lib/vltrprintq/state.reg. Every verb sees both as one registry.\n"
    "KEY is a path below HKEY_LOCAL_MACHINE with backslashes, e.g.\n"
    "  'Software\\Oskarn\\Velorin Trelli Print Queue Monitor\\CurrentVersion'\n"
    "It may start with HKEY_LOCAL_MACHINE\\ or HKLM\\, as Registry Editor writes it.\n"
    "\n"
    "  vlTRReg get KEY NAME          print the value: text as is, number in decimal,\n"
    "                                flag 0 or 1, binary as lower-case hex\n"
    "  vlTRReg set KEY NAME --string TEXT | --number N | --flag 0|1 | --binary HEX\n"
    "                                set the value (creates the key); N is decimal or 0x hex\n"
    "  vlTRReg delete KEY [NAME]     delete the value, or the key with everything below it\n"
    "  vlTRReg export [KEY]          write the key and everything below it (all without KEY)\n"
    "                                as .reg text to stdout\n"
    "  vlTRReg import FILE           merge a .reg file (checked whole first; '-' is stdin);\n"
    "                                UTF-8, or UTF-16 as Registry Editor exports it\n"
    "  vlTRReg --help                this text\n"
    "  vlTRReg --version             the version\n";

int fail(const std::string &message) {
  std::cerr << "vlTRReg: " << message << "\n";
  return kFailed;
}

int usage(const std::string &message) {
  std::cerr << "vlTRReg: " << message << " (see vlTRReg --help)\n";
  return kUsage;
}

// Which file a "not found" was looked for in: a new administrator's first
// question, and the answer when the tool read another file than the service.
std::string whereLooked() {
  std::string file = vlREG_FilePath();
  struct stat status {};
  if (stat(file.c_str(), &status) != 0 && errno == ENOENT)
    return "the registry file " + file + " does not exist; set VLTR_REGISTRY to use another";
  return "registry file " + file;
}

// The one-line reason for a failed registry call.
std::string reason(int code, const std::string &key, const std::string &name) {
  switch (code) {
  case VLREG_NOT_FOUND:
    return (name.empty() ? "no key " + key : "no value \"" + name + "\" in " + key) + " (" +
           whereLooked() + ")";
  case VLREG_BAD_NAME:
    return "bad key path or value name: " + key;
  case VLREG_BAD_FILE:
  case VLREG_IO_ERROR:
  case VLREG_ACCESS: {
    std::string detail = vlREG_LastErrorText();
    return detail.empty() ? "access denied" : detail;
  }
  default:
    return "registry error " + std::to_string(code);
  }
}

// The path below HKEY_LOCAL_MACHINE that a KEY argument names; false (with
// the usage line written) when it is not a key path.
bool keyArgument(const std::string &text, std::string *path, int *exitCode) {
  std::string error;
  auto checked = vltr::reg::keyPathFromArgument(text, &error);
  if (!checked) {
    *exitCode = usage("bad key path \"" + text + "\": " + error);
    return false;
  }
  *path = *checked;
  return true;
}

std::string toHex(const std::vector<std::uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return text;
}

bool parseHex(const std::string &text, std::vector<std::uint8_t> *bytes) {
  if (text.size() % 2 != 0)
    return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = vltr::ascii::hexDigit(text[i]);
    int low = vltr::ascii::hexDigit(text[i + 1]);
    if (high < 0 || low < 0)
      return false;
    bytes->push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

// A 32-bit number in decimal or 0x hex, nothing else.
bool parseNumber(const std::string &text, std::uint32_t *number) {
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 10)
    return false;
  unsigned long long value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
  }
  if (value > 0xFFFFFFFFull)
    return false;
  *number = static_cast<std::uint32_t>(value);
  return true;
}

// Reads only the sections on the way to KEY: one read of a large registry
// then costs little more than reading its bytes.
int runGet(const std::vector<std::string> &args) {
  if (args.size() != 2)
    return usage("get needs KEY NAME");
  const std::string &key = args[0];
  const std::string &name = args[1];
  std::string keyPath;
  int exitCode = 0;
  if (!keyArgument(key, &keyPath, &exitCode))
    return exitCode;
  auto path = vltr::reg::splitKeyPath(keyPath);
  if (!path)
    return fail(reason(VLREG_BAD_NAME, key, ""));
  vltr::reg::RegistryView view;
  int code = vltr::reg::loadRegistryPath(*path, &view);
  if (code == VLREG_OK && !view.hasKey(*path))
    code = VLREG_NOT_FOUND;
  if (code != VLREG_OK)
    return fail(reason(code, key, ""));
  const vltr::reg::Value *value = nullptr;
  code = view.findValue(*path, name, &value);
  if (code != VLREG_OK)
    return fail(reason(code, key, name));
  switch (value->kind) {
  case vltr::reg::ValueKind::Number:
    std::cout << value->number << "\n";
    break;
  case vltr::reg::ValueKind::Text:
    std::cout << value->text << "\n";
    break;
  case vltr::reg::ValueKind::Binary:
    std::cout << toHex(value->bytes) << "\n";
    break;
  }
  return 0;
}

int runSet(const std::vector<std::string> &args) {
  if (args.size() != 4)
    return usage("set needs KEY NAME --string TEXT | --number N | --flag 0|1 | --binary HEX");
  const std::string &key = args[0];
  const std::string &name = args[1];
  const std::string &kind = args[2];
  const std::string &data = args[3];
  std::string keyPath;
  int exitCode = 0;
  if (!keyArgument(key, &keyPath, &exitCode))
    return exitCode;
  int code;
  if (kind == "--string") {
    code = vlREG_WriteString(keyPath, name, data);
  } else if (kind == "--number") {
    std::uint32_t number = 0;
    if (!parseNumber(data, &number))
      return usage("bad number \"" + data + "\" (decimal or 0x hex, 0 to 4294967295)");
    code = vlREG_WriteNumber(keyPath, name, number);
  } else if (kind == "--flag") {
    if (data != "0" && data != "1")
      return usage("bad flag \"" + data + "\" (0 or 1)");
    code = vlREG_WriteFlag(keyPath, name, data == "1");
  } else if (kind == "--binary") {
    std::vector<std::uint8_t> bytes;
    if (!parseHex(data, &bytes))
      return usage("bad hex \"" + data + "\" (pairs of hex digits without separators)");
    code = vlREG_WriteBinary(keyPath, name, bytes);
  } else {
    return usage("unknown value kind \"" + kind + "\"");
  }
  return code == VLREG_OK ? 0 : fail(reason(code, key, name));
}

// Whether the key at keyPath holds a value name; a view is read directly,
// as a typed read of a value of another kind would be logged as a mistake.
int findValueOfAnyKind(const std::string &keyPath, const std::string &name) {
  auto path = vltr::reg::splitKeyPath(keyPath);
  if (!path)
    return VLREG_BAD_NAME;
  vltr::reg::RegistryView view;
  int code = vltr::reg::loadRegistry(&view);
  const vltr::reg::Value *value = nullptr;
  return code == VLREG_OK ? view.findValue(*path, name, &value) : code;
}

int runDelete(const std::vector<std::string> &args) {
  if (args.empty() || args.size() > 2)
    return usage("delete needs KEY [NAME]");
  const std::string &key = args[0];
  std::string keyPath;
  int exitCode = 0;
  if (!keyArgument(key, &keyPath, &exitCode))
    return exitCode;
  if (args.size() == 1) {
    std::size_t slash = keyPath.rfind('\\');
    std::string parent = slash == std::string::npos ? "" : keyPath.substr(0, slash);
    std::string leaf = slash == std::string::npos ? keyPath : keyPath.substr(slash + 1);
    if (leaf.empty())
      return usage("delete needs a KEY below HKEY_LOCAL_MACHINE");
    int code = vlREG_DeleteKey(parent, leaf, 0);
    return code == VLREG_OK ? 0 : fail(reason(code, key, ""));
  }
  const std::string &name = args[1];
  VLREGKEY handle = 0;
  int code = vlREG_OpenKey(keyPath, VLREG_SET_VALUE, &handle);
  if (code != VLREG_OK)
    return fail(reason(code, key, ""));
  int deleted = vlREG_DeleteValue(handle, name);
  vlREG_CloseKey(handle);
  if (deleted != 0)
    return 0;
  // DeleteValue only says "not deleted"; a look tells a missing value from a file problem.
  code = findValueOfAnyKind(keyPath, name);
  if (code == VLREG_OK)
    return fail("cannot delete \"" + name + "\" in " + key);
  return fail(reason(code, key, name));
}

int runExport(const std::vector<std::string> &args) {
  if (args.size() > 1)
    return usage("export takes at most one KEY");
  std::string key = args.empty() ? "" : args[0];
  std::string keyPath;
  int exitCode = 0;
  if (!keyArgument(key, &keyPath, &exitCode))
    return exitCode;
  std::string text;
  int code = vlREG_ExportText(keyPath, &text);
  if (code != VLREG_OK)
    return fail(reason(code, key, ""));
  std::cout << text;
  std::cout.flush();
  return std::cout ? 0 : fail("cannot write to standard output");
}

// The bytes of an import's FILE ('-' is stdin); false with the failure's exit code.
bool readImportFile(const std::string &file, std::string *bytes, int *exitCode) {
  std::ostringstream content;
  if (file == "-") {
    content << std::cin.rdbuf();
    *bytes = content.str();
    return true;
  }
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) {
    *exitCode = fail("cannot read " + file + ": " + std::strerror(errno));
    return false;
  }
  // A directory opens as a stream that reads nothing, which would import as an empty registry.
  if (S_ISDIR(status.st_mode)) {
    *exitCode = fail("cannot import " + file + ": it is a directory, not a .reg file");
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *exitCode = fail("cannot read " + file + ": " + std::strerror(errno));
    return false;
  }
  if (status.st_size > 0 && !(content << in.rdbuf())) {
    *exitCode = fail("cannot read " + file);
    return false;
  }
  *bytes = content.str();
  return true;
}

// Nothing to merge is a mistake here (a wrong file name, an export that
// failed), not an empty registry: the parser alone would accept it.
int runImport(const std::vector<std::string> &args) {
  if (args.size() != 1)
    return usage("import needs FILE");
  const std::string &file = args[0];
  const std::string shownName = file == "-" ? "standard input" : file;
  std::string bytes;
  int exitCode = 0;
  if (!readImportFile(file, &bytes, &exitCode))
    return exitCode;
  if (bytes.empty())
    return fail("cannot import " + shownName + ": it is empty");
  std::string error;
  auto text = vltr::reg::decodeRegFileText(bytes, &error);
  if (!text)
    return fail(shownName + ": " + error);
  if (text->find_first_not_of(" \t\r\n") == std::string::npos)
    return fail("cannot import " + shownName +
                ": it holds only blank lines, no \"Windows Registry Editor Version 5.00\" header");
  int code = vlREG_ImportText(*text, &error);
  if (code == VLREG_BAD_IMPORT)
    return fail(shownName + ": " + error);
  return code == VLREG_OK ? 0 : fail(reason(code, "", ""));
}

} // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty())
    return usage("a verb is needed: get, set, delete, export or import");
  std::string verb = args.front();
  args.erase(args.begin());
  if (verb == "--help" || verb == "-h" || verb == "help") {
    std::cout << kUsageText;
    return 0;
  }
  if (verb == "--version") {
    std::cout << "vlTRReg " << VLTR_VERSION << "\n";
    return 0;
  }
  if (verb == "get")
    return runGet(args);
  if (verb == "set")
    return runSet(args);
  if (verb == "delete")
    return runDelete(args);
  if (verb == "export")
    return runExport(args);
  if (verb == "import")
    return runImport(args);
  // A switch where the verb goes: the reader wants the list of what there is.
  if (verb.size() > 1 && verb.front() == '-') {
    std::cerr << "vlTRReg: unknown switch \"" << verb << "\"\n" << kUsageText;
    return kUsage;
  }
  return usage("unknown verb \"" + verb + "\"");
}
