// Commands with placemarkers run by a real /bin/sh: whatever a printer or
// document is called, the command sees the name as text and nothing of the
// name runs.
#include "placemarkers/shell_command.h"

#include "system/process.h"
#include "tests/support/test_support.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

using vltr::ShellContext;
using vltr::test::fileExists;
using vltr::test::readFile;
using vltr::test::TempDir;
using vltr::test::writeFile;

// Tests the shell side of placemarkers. ShellContextAfter reports the quoting state a command text
// ends in. ExpandShellCommand and ExpandScriptCommand replace each placemarker by a reference to
// an environment variable that carries the value, and the expanded commands are run for real in a
// fresh temporary directory. Each command writes its arguments to a file named out, which is read
// back and compared. Values that try to create a file named PWNED are included, and the file's
// absence is checked after every run.
TEST(ShellContext, FollowsQuotesSubstitutionsAndComments) {
  struct Case {
    std::string text;
    // A backslash-newline is removed before reading on, so "echo " followed by a continued "#"
    // begins a comment, while "echo a" followed by "#" forms the word a#. A "$(" or back-tick
    // inside double quotes starts plain context again until it closes, after which the double
    // quote counts once more.
    ShellContext want;
  } cases[] = {
      {"", ShellContext::Plain},
      {"echo ", ShellContext::Plain},
      {"echo '", ShellContext::SingleQuoted},
      {"echo 'a\" b", ShellContext::SingleQuoted},
      {"echo 'a' ", ShellContext::Plain},
      {"echo \"", ShellContext::DoubleQuoted},
      {"echo \"it's ", ShellContext::DoubleQuoted},
      {"echo \"a\\\" ", ShellContext::DoubleQuoted},
      {"echo \\' ", ShellContext::Plain},
      {"echo \"$(basename ", ShellContext::Plain},
      {"echo \"$(basename 'x' \"", ShellContext::DoubleQuoted},
      {"echo \"$(f (a) ) ", ShellContext::DoubleQuoted},
      {"echo \"`basename ", ShellContext::Plain},
      {"echo `a` \"", ShellContext::DoubleQuoted},
      {"echo # it's a comment ", ShellContext::Comment},
      {"echo # note\necho '", ShellContext::SingleQuoted},
      {"echo a#b '", ShellContext::SingleQuoted},
      // "#" begins a comment only where a token begins.
      {"echo $(true)#", ShellContext::Plain},
      {"echo `true`#", ShellContext::Plain},
      {"echo ''#", ShellContext::Plain},
      {"echo $((1))#", ShellContext::Plain},
      {"echo a;#", ShellContext::Comment},
      {"echo a >#", ShellContext::Comment},
      {"(true)#", ShellContext::Comment},
      {"echo \\\n#", ShellContext::Comment}, // a line continuation, then a comment
      {"echo a\\\n#", ShellContext::Plain},
      // A case pattern's ")" does not end the substitution around it.
      {"echo \"$(case a in a) printf '", ShellContext::SingleQuoted},
      {"echo \"$(case a in a) printf x;; esac) ", ShellContext::DoubleQuoted},
      {"echo \"$(case a in (a) x;; esac) ", ShellContext::DoubleQuoted},
      {"echo \"$(echo case) ", ShellContext::DoubleQuoted},
      {"echo \"$(if true; then case a in a) x;; esac; fi) ", ShellContext::DoubleQuoted},
      // The next back-tick ends a back-tick substitution, comment or not.
      {"echo `printf %s # x` ", ShellContext::Plain},
      {"echo \"`printf %s \"x` ", ShellContext::DoubleQuoted},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vltr::ShellContextAfter(c.text), c.want) << c.text;
}

// Runs the expanded command the way a command response does and returns
// what it wrote to out.
std::string runExpanded(const TempDir &dir, const std::string &command,
                        const vltr::PlacemarkerValues &values) {
  // Expands the command, then starts the text through process::Start in the temporary directory,
  // with the variables the expansion produced, and waits with a limit of 10'000 for the child to
  // end.
  vltr::ShellCommand shell = vltr::ExpandShellCommand(2, command, values, 1);
  vltr::process::Child child;
  EXPECT_EQ(vltr::process::Start("CMD /c \"" + shell.text + "\"", dir.path(), false, &child,
                                 shell.environment),
            0);
  int status = -1;
  EXPECT_EQ(child.wait(nullptr, 10'000, &status), vltr::process::Child::WaitResult::Ended);
  return readFile(dir.file("out"));
}

TEST(ShellCommand, HostileNamesStayTextWhereverThePlacemarkerStands) {
  const std::string hostile[] = {
      "plain",
      "two  words",
      "a'; touch PWNED; echo '",
      "a\"; touch PWNED; echo \"",
      "$(touch PWNED)",
      "`touch PWNED`",
      "a; touch PWNED",
      "x\ntouch PWNED",
      "\\\"'\\$HOME",
      "*",
      "",
  };
  // The placemarker bare, in double quotes, in single quotes, inside a
  // command substitution and back-ticks, and in a comment.
  struct Where {
    std::string command;
    std::string expect; // with V for the value
  } places[] = {
      {"printf '%s|' <$$PRINTER> > out", "V|"},
      {"printf '%s|' \"[<$$PRINTER>]\" > out", "[V]|"},
      {"printf '%s|' '[<$$PRINTER>]' > out", "[V]|"},
      // The script of a nested shell.
      {"sh -c 'printf \"%s|\" \"[<$$PRINTER>]\"' > out", "[V]|"},
      {"printf '%s|' \"$(printf '%s' <$$PRINTER>)\" > out", "V|"},
      {"printf '%s|' \"`printf '%s' <$$PRINTER>`\" > out", "V|"},
      {"printf '%s|' <$$DOCUMENT> > out # <$$PRINTER>", "doc|"},
  };
  for (const std::string &name : hostile) {
    for (const Where &where : places) {
      // A fresh directory for each run, so an out or PWNED file left by one name cannot affect the
      // next.
      TempDir dir;
      vltr::PlacemarkerValues values;
      values.info1 = name;
      values.info2 = "doc";
      std::string expect = where.expect;
      // Each expected text has at most one V, and "doc|" has none, so a single replacement is
      // enough. The last place checks that a placemarker in a comment plays no part and the
      // document value is printed.
      if (std::size_t at = expect.find('V'); at != std::string::npos)
        expect.replace(at, 1, name);
      EXPECT_EQ(runExpanded(dir, where.command, values), expect)
          << "name: " << name << "\ncommand: " << where.command;
      EXPECT_FALSE(fileExists(dir.file("PWNED")))
          << "name: " << name << "\ncommand: " << where.command;
    }
  }
}

TEST(ShellCommand, DisplayShowsTheValuesAndEachValueHasItsVariable) {
  vltr::PlacemarkerValues values;
  values.info1 = "LaserJet 4";
  values.info2 = "report.pdf";
  vltr::ShellCommand shell = vltr::ExpandShellCommand(
      2, "notify <$$PRINTER> '<$$DOCUMENT>' <$$PRINTER> <$$NOSUCH>", values, 1);
  // display holds the raw values. text gives each occurrence a variable of its own, so PRINTER
  // used twice gets VLTR_VALUE_1 and VLTR_VALUE_3. Inside single quotes the reference closes the
  // quote, stands in double quotes and reopens it: ''"${VLTR_VALUE_2}"''. An unknown name stays
  // the plain text "[not defined]", with no variable.
  EXPECT_EQ(shell.display, "notify LaserJet 4 'report.pdf' LaserJet 4 [not defined]");
  EXPECT_EQ(shell.text, "notify \"${VLTR_VALUE_1}\" ''\"${VLTR_VALUE_2}\"'' \"${VLTR_VALUE_3}\" "
                        "[not defined]");
  EXPECT_EQ(shell.environment,
            (std::vector<std::string>{"VLTR_VALUE_1=LaserJet 4", "VLTR_VALUE_2=report.pdf",
                                      "VLTR_VALUE_3=LaserJet 4"}));
}

// The arguments a command wrote with printf '%s\000' to out.
std::vector<std::string> argumentsWritten(const TempDir &dir) {
  std::string written = readFile(dir.file("out"));
  std::vector<std::string> arguments;
  // printf '%s\000' ends each argument with a NUL, so the pieces between NULs are the arguments. A
  // single NUL gives one empty argument, an empty file gives none, and a last piece without a NUL
  // still counts.
  for (std::size_t start = 0; start < written.size();) {
    std::size_t end = written.find('\0', start);
    if (end == std::string::npos)
      end = written.size();
    arguments.push_back(written.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

// Every shape a placemarker can stand in, nested shells included, against
// values built to break out of each: the command must receive exactly the
// arguments the administrator wrote, with the value in place of the
// placemarker, and nothing of the value may run.
TEST(ShellCommand, CommandsReceiveExactlyTheirArgumentsWhateverTheValue) {
  // The values include quote breakers for each quoting style, substitutions, globs, "~", case and
  // subshell closers, an option-like "-n", an embedded line feed and non-printing bytes.
  const std::string hostile[] = {
      "plain",
      "two  words",
      "",
      " lead and trail ",
      "*",
      "[a-z]*",
      "~",
      "a'b",
      "a\"b",
      "a\\b\\",
      "'; touch PWNED; echo '",
      "\"; touch PWNED; echo \"",
      "'\\''; touch PWNED; '",
      "$(touch PWNED)",
      "`touch PWNED`",
      "${HOME}$HOME",
      "x\ntouch PWNED\ny", // no trailing line feed: "$(...)" drops those
      "x\" \"--injected",
      ") ; touch PWNED ; (",
      "esac; touch PWNED; case x in x)",
      "# not a comment",
      "-n",
      "\x1b[2J\x7f\xff\xc3\xa9",
  };
  // {} stands for the value in the expected arguments.
  struct Shape {
    // Each expected argument, with {} for the value; an argument may hold the value more than
    // once.
    std::string command;
    // "$<$$DOCUMENT>" must keep the "$" as text before the value, and a backslash before the
    // placemarker changes nothing. A "#" right after a substitution is not a comment. A
    // placemarker in a comment after ";" is dropped, while the one on the next line is not. The
    // value stays one argument through one or two nested sh -c scripts, eval and xargs.
    std::vector<std::string> arguments;
  } shapes[] = {
      {R"sh(printf '%s\000' <$$DOCUMENT> > out)sh", {"{}"}},
      {R"sh(printf '%s\000' "<$$DOCUMENT>" > out)sh", {"{}"}},
      {R"sh(printf '%s\000' "a <$$DOCUMENT> b" x<$$DOCUMENT>y > out)sh", {"a {} b", "x{}y"}},
      {R"sh(printf '%s\000' <$$DOCUMENT>#<$$DOCUMENT> > out)sh", {"{}#{}"}},
      {R"sh(printf '%s\000' $(true)#<$$DOCUMENT> > out)sh", {"#{}"}},
      {R"sh(printf '%s\000' `true`#<$$DOCUMENT> > out)sh", {"#{}"}},
      {R"sh(printf '%s\000' "$(printf '%s' <$$DOCUMENT>)" > out)sh", {"{}"}},
      {R"sh(printf '%s\000' "$(printf '%s' "<$$DOCUMENT>")" > out)sh", {"{}"}},
      {R"sh(printf '%s\000' "`printf '%s' <$$DOCUMENT>`" > out)sh", {"{}"}},
      {R"sh(printf '%s\000' "$(case a in a) printf '%s' <$$DOCUMENT>;; esac)" > out)sh", {"{}"}},
      {R"sh(printf '%s\000' "$(case a in (a) printf '%s' <$$DOCUMENT>;; esac)" > out)sh", {"{}"}},
      {R"sh(printf '%s\000' "$(case a in a) true;; esac)<$$DOCUMENT>" > out)sh", {"{}"}},
      {R"sh(printf '%s\000' "`printf %s <$$DOCUMENT> # c`" > out)sh", {"{}"}},
      {R"sh(printf '%s\000' \<$$DOCUMENT> "\<$$DOCUMENT>" > out)sh", {"{}", "{}"}},
      {R"sh(printf '%s\000' "$<$$DOCUMENT>" > out)sh", {"${}"}},
      {R"sh(printf '%s\000' <$$PRINTER> > out # <$$DOCUMENT>)sh", {"doc"}},
      {"printf '%s\\000' <$$PRINTER> > out;# <$$DOCUMENT>\nprintf '%s\\000' <$$DOCUMENT> >> out",
       {"doc", "{}"}},
      {R"sh(printf '%s\000' '<$$DOCUMENT>' -c 'a <$$DOCUMENT>' > out)sh", {"{}", "-c", "a {}"}},
      // Nested scripts: the word after a shell's -c, and eval's arguments.
      {R"sh(sh -c 'printf "[%s]\000" <$$DOCUMENT>' > out)sh", {"[{}]"}},
      {R"sh(sh -c 'printf "%s\000" "a <$$DOCUMENT> b" <$$DOCUMENT>' > out)sh", {"a {} b", "{}"}},
      {R"sh(sh -c 'sh -c '\''printf "%s\000" <$$DOCUMENT>'\''' > out)sh", {"{}"}},
      {R"sh(sh -c 'printf "%s\000" "$(printf %s <$$DOCUMENT>)"' > out)sh", {"{}"}},
      {R"sh(printf '%s\000' "$(sh -c 'printf %s <$$DOCUMENT>')" > out)sh", {"{}"}},
      {R"sh(sh -c 'printf "%s\000" "$1" <$$DOCUMENT>' sh <$$DOCUMENT> > out)sh", {"{}", "{}"}},
      {R"sh(sh -c 'printf "%s\000" '\''<$$DOCUMENT>'\''' > out)sh", {"{}"}},
      {R"sh(sh -c "printf '%s\000' <$$DOCUMENT> \"<$$DOCUMENT>\" '<$$DOCUMENT>'" > out)sh",
       {"{}", "{}", "{}"}},
      {R"sh(sh -c 'printf "%s\000" "$0"' '<$$DOCUMENT>' > out)sh", {"{}"}},
      {R"sh(LANG=C /bin/sh -ec 'printf "%s\000" <$$DOCUMENT>' > out)sh", {"{}"}},
      {R"sh(env sh -c 'printf "%s\000" <$$DOCUMENT>' > out)sh", {"{}"}},
      {R"sh(printf x | xargs sh -c 'printf "%s\000" <$$DOCUMENT>' > out)sh", {"{}"}},
      {R"sh(eval printf "'%s\000'" <$$DOCUMENT> "<$$DOCUMENT>" '<$$DOCUMENT>' > out)sh",
       {"{}", "{}", "{}"}},
      {R"sh(true; printf '%s\000' '<$$DOCUMENT>' > out)sh", {"{}"}},
  };
  for (const Shape &shape : shapes) {
    for (const std::string &value : hostile) {
      TempDir dir;
      vltr::PlacemarkerValues values;
      values.info1 = "doc";
      values.info2 = value;
      std::vector<std::string> expected;
      // The search resumes past the inserted value, so braces inside a value are never taken for
      // another {}.
      for (std::string argument : shape.arguments) {
        for (std::size_t at = argument.find("{}"); at != std::string::npos;
             at = argument.find("{}", at + value.size()))
          argument.replace(at, 2, value);
        expected.push_back(argument);
      }
      // The returned text is not used; the arguments are read from out by argumentsWritten.
      runExpanded(dir, shape.command, values);
      EXPECT_EQ(argumentsWritten(dir), expected)
          << "value: " << value << "\ncommand: " << shape.command
          << "\nexpanded: " << vltr::ExpandShellCommand(2, shape.command, values, 1).text;
      EXPECT_FALSE(fileExists(dir.file("PWNED")))
          << "value: " << value << "\ncommand: " << shape.command;
    }
  }
}

// The script host splits its line at blanks and takes a double quote as
// quoting, with no way to write one as text: a value keeps to one argument.
TEST(ShellCommand, ScriptCommandValuesStayInsideTheirArgument) {
  TempDir dir;
  // The script writes each argument it gets, NUL-ended, so argument splitting can be checked
  // exactly.
  writeFile(dir.file("args.sh"), "#!/bin/sh\nprintf '%s\\000' \"$@\" > out\n");
  // 0700 makes the script executable, so its path can start the command directly.
  ASSERT_EQ(chmod(dir.file("args.sh").c_str(), 0700), 0);
  struct Case {
    std::string command; // after the script's path
    std::string value;
    // A double quote inside the value (x" "--injected, a""b c) does not end the quoting: the value
    // keeps to one argument and loses its quotes. An empty value between "-" and "-" gives "--".
    std::vector<std::string> arguments;
  } cases[] = {
      {R"sh(" "<$$DOCUMENT>)sh", R"sh(x" "--injected)sh", {"x --injected"}},
      {R"sh(" "<$$DOCUMENT>)sh", "report 1.pdf", {"report 1.pdf"}},
      {R"sh(" "<$$DOCUMENT>" "<$$PRINTER>)sh", R"sh(a""b c)sh", {"ab c", "LaserJet"}},
      {R"sh(" <$$DOCUMENT> ")sh", "two words", {"two words", ""}},
      {R"sh(" <$$DOCUMENT>)sh", R"sh(x" --injected ")sh", {"x --injected "}},
      {R"sh(" "-<$$DOCUMENT>-)sh", "", {"--"}},
  };
  for (const Case &c : cases) {
    vltr::PlacemarkerValues values;
    values.info1 = "LaserJet";
    values.info2 = c.value;
    vltr::ShellCommand script =
        vltr::ExpandScriptCommand(2, dir.file("args.sh") + c.command, values, 1);
    // The raw value travels in VLTR_VALUE_1, the first entry of the environment.
    EXPECT_EQ(script.environment.front(), "VLTR_VALUE_1=" + c.value);
    // out is removed before each run, so a run that writes nothing fails the comparison instead of
    // reusing the last case's output.
    std::remove(dir.file("out").c_str());
    vltr::process::Child child;
    // The script command text is started as it stands, without the CMD /c prefix that runExpanded
    // adds.
    ASSERT_EQ(vltr::process::Start(script.text, dir.path(), false, &child, script.environment), 0)
        << script.text;
    ASSERT_EQ(child.wait(nullptr, 10'000), vltr::process::Child::WaitResult::Ended);
    EXPECT_EQ(argumentsWritten(dir), c.arguments) << c.command << "\n" << script.text;
  }
}

} // namespace
