// Fuzzes administrators' command texts and the values put into them, with a
// real /bin/sh as the judge. The input is split at its first zero byte:
// before it, token numbers that build a command around printf '%s\000'
// (quotes, substitutions, back-ticks, comments, case patterns, backslashes,
// nested sh -c '...', sh -c "..." and eval); after it, a value. The command
// runs twice, once with a plain word as the value and once with the fuzzed
// value; every argument must come out the same but for the value in place
// of the plain word. A value that runs, splits, globs or bleeds into the
// command shows as a difference. Letters and "/" in the value are replaced,
// so that even a value that ran by mistake could name no program. Also
// checked: the command line forms (CMD /c, CScript, plain) and that no value
// ever reaches the text handed to the shell.
#include "placemarkers/shell_command.h"
#include "system/process.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

void require(bool condition, const char *what) {
  if (condition)
    return;
  std::fprintf(stderr, "shell_command_fuzz: %s\n", what);
  std::abort();
}

std::size_t occurrences(const std::string &text, const std::string &needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// Pieces of shell text a command is built from. None runs anything but
// printf, true, sh and ./e, so whatever the fuzzer builds is harmless to
// run. ./e prints its arguments hex-encoded: what a substitution gives the
// outer command then has no blank or pattern character for the outer shell
// to split or expand, so such a difference can only come from a value.
const char *const kTokens[] = {
    "<$$DOCUMENT>",
    " ",
    "\"",
    "'",
    "x",
    "$(./e ",
    ")",
    "`./e ",
    "`",
    "#",
    "\n",
    ";",
    "\\",
    "$",
    "$(case a in a) ./e ",
    "$(case a in (a) ./e ",
    ";; esac)",
    "$(sh -c './e ",
    "')",
    "$(sh -c \"./e ",
    "\")",
    "$(eval ./e ",
    "$(LANG=C sh -ec '",
    "'\\''",
    "$(true)",
    "(",
    "{",
    "}",
    ">/dev/null",
    "\t",
};

const std::string &workDirectory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/vltr-shell-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      std::abort();
    std::string path = pattern;
    std::ofstream script(path + "/e");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\001' \"$a\"; done | od -An -v -tx1 | "
              "tr -d ' \\n'\n";
    script.close();
    if (chmod((path + "/e").c_str(), 0700) != 0)
      std::abort();
    return path;
  }();
  return directory;
}

// Runs the command for these values; what printf wrote to out, or "" when
// /bin/sh did not finish in time.
std::string run(const std::string &command, const std::string &value) {
  vltr::PlacemarkerValues values;
  values.info2 = value;
  vltr::ShellCommand shell = vltr::ExpandShellCommand(2, command, values, 1);
  require(occurrences(shell.text, value) <= occurrences(command, value) || value.size() < 4,
          "a value reached the shell text");
  const std::string out = workDirectory() + "/out";
  std::remove(out.c_str());
  vltr::process::Child child;
  // stdin of the child is /dev/null; its output goes nowhere.
  if (vltr::process::Start("CMD /c \"" + shell.text + "\"", workDirectory(), false, &child,
                           shell.environment) != 0)
    return "";
  if (child.wait(nullptr, 5'000) != vltr::process::Child::WaitResult::Ended) {
    ::kill(-child.pid(), SIGKILL);
    return "";
  }
  std::ifstream file(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The bytes of text as ./e prints them, without the separator.
std::string hex(const std::string &text) {
  std::string digits;
  for (unsigned char c : text) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    digits += pair;
  }
  return digits;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Text with its control bytes as C escapes, for the report of a finding.
std::string visible(const std::string &text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    shown += escaped;
  }
  return shown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);

  // The command line forms: no script file is read for texts that do not
  // name an existing file.
  vltr::process::LaunchPlan plan = vltr::process::PlanCommandLine(input);
  require(plan.error != 0 || !plan.argv.empty(), "a plan without error runs nothing");
  vltr::PlacemarkerValues hostile;
  hostile.info2 = "a'b\"c$(d)`e`\\f\ng";
  vltr::ShellCommand asText = vltr::ExpandShellCommand(2, input, hostile, 1);
  for (const std::string &entry : asText.environment)
    require(entry.rfind("VLTR_VALUE_", 0) == 0 && entry.find('=') != std::string::npos,
            "environment entry without a name");
  require(occurrences(asText.text, hostile.info2) <= occurrences(input, hostile.info2),
          "a value reached the shell text");

  // The differential run.
  std::size_t split = input.find('\0');
  if (split == std::string::npos)
    return 0;
  std::string command = "printf '%s\\000' ";
  for (std::size_t at = 0; at < split && at < 24; ++at)
    command += kTokens[static_cast<unsigned char>(input[at]) % std::size(kTokens)];
  command += " >out";
  if (command.find("<$$DOCUMENT>") == std::string::npos)
    return 0;
  // "$$" is the shell's process id, different in each run.
  if (replaceAll(command, "<$$DOCUMENT>", "").find("$$") != std::string::npos)
    return 0;
  // "$(...)" drops trailing line feeds, and a zero byte ends a variable.
  std::string value = input.substr(split + 1, 64);
  value = value.substr(0, value.find('\0'));
  while (!value.empty() && value.back() == '\n')
    value.pop_back();
  // Quoting is about the other characters: with no letters and no "/", a
  // value that did get to run could name no program and no path.
  for (char &c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      c = 'q';
    else if (c == '/')
      c = '_';
  }
  const std::string plainWord = "PlainWord";
  if (value.find(plainWord) != std::string::npos)
    return 0;
  std::string printed = run(command, plainWord);
  // The plain word as printed directly, or through one or more ./e (a
  // substitution inside a substitution is encoded twice), deepest first.
  std::vector<std::pair<std::string, std::string>> forms{{plainWord, value}};
  for (int depth = 1; depth <= 4; ++depth)
    forms.insert(forms.begin(), {hex(forms.front().first), hex(forms.front().second)});
  std::string expected = printed;
  bool valuePrinted = false;
  for (const auto &[from, to] : forms) {
    valuePrinted = valuePrinted || expected.find(from) != std::string::npos;
    expected = replaceAll(expected, from, to);
  }
  if (!valuePrinted)
    return 0; // the value is not printed (a comment, a syntax error): nothing to compare
  std::string got = run(command, value);
  if (got != expected) {
    vltr::PlacemarkerValues values;
    values.info2 = value;
    std::fprintf(stderr, "command: %s\nexpanded: %s\nvalue: %s\nexpected: %s\ngot: %s\n",
                 visible(command).c_str(),
                 visible(vltr::ExpandShellCommand(2, command, values, 1).text).c_str(),
                 visible(value).c_str(), visible(expected).c_str(), visible(got).c_str());
    require(false, "the value changed the command's arguments");
  }
  return 0;
}
