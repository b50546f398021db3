// vlTRAlertFile - reads or writes an Alert Engine file on the server for the
// configuration utility's file editor, locally or over SSH. The path is the
// first line of standard input and the content follows it, so neither shows
// on a command line.
//
//   vlTRAlertFile read     stdin: path; stdout: the file as it is
//   vlTRAlertFile write    stdin: path, then the new content
//
// Exit status: 0 done, 1 the file could not be read or written (the reason
// on stderr), 2 usage or a path that is not absolute, 3 (read) no such file.
#include "tools/help_switches.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

namespace {

const char *const kUsageText =
    "Usage: vlTRAlertFile read|write\n"
    "Reads or writes an Alert Engine file for the configuration utility.\n"
    "Standard input holds the file's absolute path on its first line; for write,\n"
    "the new content follows it. read prints the file on standard output.\n"
    "Exit status: 0 done, 1 the file could not be read or written, 2 usage,\n"
    "3 (read) no such file.\n"
    "  vlTRAlertFile --help       this text\n"
    "  vlTRAlertFile --version    the version\n";

// The path line; empty when it is not an absolute path.
std::string readPath() {
  std::string path;
  if (!std::getline(std::cin, path) || path.empty() || path.front() != '/')
    return {};
  return path;
}

int readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT)
      return 3;
    std::cerr << "vlTRAlertFile: cannot read " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  std::cout << in.rdbuf();
  return std::cout.good() ? 0 : 1;
}

int writeFile(const std::string &path) {
  const std::string content((std::istreambuf_iterator<char>(std::cin)),
                            std::istreambuf_iterator<char>());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::cerr << "vlTRAlertFile: cannot write " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  out << content;
  out.close();
  if (!out) {
    std::cerr << "vlTRAlertFile: writing " << path << " failed\n";
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (std::optional<int> answered =
          vltr::tools::AnswerHelpOrVersion(verb, "vlTRAlertFile", kUsageText))
    return *answered;
  if (verb != "read" && verb != "write") {
    std::cerr << "vlTRAlertFile: unknown verb \"" << verb << "\"\n" << kUsageText;
    return 2;
  }
  const std::string path = readPath();
  if (path.empty()) {
    std::cerr << "vlTRAlertFile: the first line of input must be an absolute path\n";
    return 2;
  }
  return verb == "read" ? readFile(path) : writeFile(path);
}
