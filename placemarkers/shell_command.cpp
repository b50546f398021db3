// Placemarkers in commands for /bin/sh and in script host command lines.
// The shell text is read with a small model of the shell's own lexer: a
// stack of frames (plain code, "$(...)", back-ticks, quotes, comments), and
// for each code frame the word being built as the shell will hand it on,
// and whether that word is a script for a nested shell (the word after -c
// of a command that names a shell, or an argument of eval). The nested
// shell receives that word, so the same model, run on it, tells how the
// reference is to be quoted for it.
#include "placemarkers/shell_command.h"

#include "foundation/ascii_text.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace vltr {
namespace {

enum class Kind { Plain, Substitution, Backtick, Single, Double, Comment };

struct Frame {
  Kind kind = Kind::Plain;
  // Code frames only:
  std::string word;          // the word being built, quotes removed
  bool tokenStart = true;    // the next character begins a token
  bool commandStart = true;  // the next word is a command name (or keyword)
  bool shellCommand = false; // this command names a shell (sh, bash, su ...)
  bool evalCommand = false;  // this command is eval: its arguments are a script
  bool scriptNext = false;   // the next word follows a shell's -c
  bool scriptWord = false;   // the word being built is a nested script
  int parens = 0;            // "(" open inside a "$(" (arithmetic, subshells)
  int cases = 0;             // "case" words not yet closed by "esac"
};

struct ShellScan {
  ShellContext context = ShellContext::Plain;
  std::string word;          // the innermost code frame's word
  bool nestedScript = false; // that word is a script a nested shell runs
  bool openEscape = false;   // ends in a backslash that would take the next character
  bool openDollar = false;   // ends in a "$" that would start an expansion
};

// Nested scripts deeper than this are not followed: the reference is then
// expanded by the shell at that depth.
constexpr int kNestingLimit = 8;

// Frames whose text the shell reads as commands.
bool isCode(Kind kind) {
  return kind == Kind::Plain || kind == Kind::Substitution || kind == Kind::Backtick;
}

// Characters that end a word as operators of their own.
bool isOperator(char c) {
  return c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}

// Programs that run the word after their -c as shell code.
bool isShellName(std::string_view word) {
  std::string_view name = word.substr(word.rfind('/') + 1);
  for (const char *shell :
       {"sh", "bash", "dash", "ash", "ksh", "mksh", "zsh", "yash", "posh", "su", "runuser"}) {
    if (name == shell)
      return true;
  }
  return false;
}

// "-c", or an option cluster ending in it ("-lc", "-ec").
bool isDashC(std::string_view word) {
  if (word.size() < 2 || word[0] != '-' || word.back() != 'c')
    return false;
  return std::all_of(word.begin() + 1, word.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// An assignment before a command name ("LANG=C sh -c ...").
bool isAssignment(std::string_view word) {
  std::size_t equals = word.find('=');
  return equals != std::string_view::npos && equals > 0 &&
         std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals), [](char c) {
           return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c >= '0' && c <= '9');
         });
}

// Words after which the shell expects a command again.
bool leadsToCommand(const std::string &word) {
  for (const char *keyword : {"if", "then", "else", "elif", "while", "until", "do", "{", "!"}) {
    if (word == keyword)
      return true;
  }
  return false;
}

// Notes that a word begins (or goes on) in a code frame.
void beginWord(Frame &code) {
  if (code.tokenStart)
    code.scriptWord = code.scriptNext || code.evalCommand;
  code.scriptNext = false;
  code.tokenStart = false;
}

// Ends the word of a code frame at a blank or an operator, counting the
// case ... esac words that change what ")" means inside "$(...)", and
// noting the words that make a later word a nested script.
void endWord(Frame &code) {
  if (!code.tokenStart) {
    const std::string &word = code.word;
    if (code.commandStart && word == "case")
      ++code.cases;
    else if (word == "esac" && code.cases > 0)
      --code.cases;
    if (code.commandStart && !isAssignment(word))
      code.evalCommand = word == "eval";
    code.shellCommand = code.shellCommand || isShellName(word);
    code.scriptNext = code.shellCommand && isDashC(word);
    code.commandStart = leadsToCommand(word) || (code.commandStart && isAssignment(word));
  }
  code.word.clear();
  code.tokenStart = true;
  code.scriptWord = false;
}

// Ends the word at an operator after which a new command follows.
void endCommand(Frame &code) {
  endWord(code);
  code.commandStart = true;
  code.shellCommand = false;
  code.evalCommand = false;
  code.scriptNext = false;
}

// The innermost code frame: the top one, or the one a quote or comment
// frame stands in.
Frame &codeFrame(std::vector<Frame> &frames) {
  auto it = std::find_if(frames.rbegin(), frames.rend(),
                         [](const Frame &frame) { return isCode(frame.kind); });
  return *it;
}

// Reads text as /bin/sh would, up to its end.
ShellScan scanShell(std::string_view text) {
  std::vector<Frame> frames(1);
  auto push = [&frames](Kind kind) {
    Frame frame;
    frame.kind = kind;
    frames.push_back(std::move(frame));
  };
  bool openEscape = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    openEscape = c == '\\' && at + 1 == text.size() && frames.back().kind != Kind::Single &&
                 frames.back().kind != Kind::Comment;
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    // The shell finds a back-tick's end before it reads what is inside,
    // so the next back-tick ends it even in quotes or a comment there.
    if (c == '`') {
      auto open = std::find_if(frames.rbegin(), frames.rend(),
                               [](const Frame &frame) { return frame.kind == Kind::Backtick; });
      if (open != frames.rend()) {
        frames.erase(std::prev(open.base()), frames.end());
        beginWord(codeFrame(frames));
        continue;
      }
    }
    Frame &top = frames.back();
    Frame &code = codeFrame(frames);

    if (top.kind == Kind::Single) {
      if (c == '\'')
        frames.pop_back();
      else
        code.word += c;
      continue;
    }
    if (top.kind == Kind::Comment) {
      if (c == '\n') {
        frames.pop_back();
        endCommand(codeFrame(frames));
      }
      continue;
    }
    if (top.kind == Kind::Double) {
      if (c == '"') {
        frames.pop_back();
      } else if (c == '\\') {
        // Inside double quotes only these lose their backslash.
        if (next != '$' && next != '`' && next != '"' && next != '\\' && next != '\n')
          code.word += c;
        if (next != '\n' && at + 1 < text.size())
          code.word += next;
        ++at;
      } else if (c == '$' && next == '(') {
        push(Kind::Substitution);
        ++at;
      } else if (c == '`') {
        push(Kind::Backtick);
      } else {
        code.word += c;
      }
      continue;
    }

    // Shell code: plain, inside "$(...)" or inside back-ticks.
    if (c == '\\' && next == '\n') {
      ++at; // a line continuation: no word begins
    } else if (c == '\\') {
      beginWord(code);
      if (at + 1 < text.size())
        code.word += next;
      ++at;
    } else if (c == '\'') {
      beginWord(code);
      push(Kind::Single);
    } else if (c == '"') {
      beginWord(code);
      push(Kind::Double);
    } else if (c == '$' && next == '(') {
      beginWord(code);
      push(Kind::Substitution);
      ++at;
    } else if (c == '`') {
      beginWord(code);
      push(Kind::Backtick);
    } else if (c == '#' && code.tokenStart) {
      push(Kind::Comment);
    } else if (c == '\n') {
      endCommand(code);
    } else if (ascii::isBlank(c)) { // ends a word, not the command
      endWord(code);
    } else if (c == '(' && top.kind == Kind::Substitution) {
      endCommand(code);
      ++top.parens;
    } else if (c == ')' && top.kind == Kind::Substitution) {
      endCommand(code);
      if (top.parens > 0) {
        --top.parens;
      } else if (top.cases == 0) {
        // The substitution ends; its output continues the word outside.
        frames.pop_back();
        beginWord(codeFrame(frames));
      }
      // Otherwise it closes a case pattern.
    } else if (c == '<' || c == '>') {
      endWord(code);
    } else if (isOperator(c)) {
      endCommand(code);
    } else {
      beginWord(code);
      code.word += c;
    }
  }
  ShellScan scan;
  scan.openEscape = openEscape;
  scan.openDollar = !openEscape && !text.empty() && text.back() == '$' &&
                    frames.back().kind != Kind::Single && frames.back().kind != Kind::Comment;
  const Frame &code = codeFrame(frames);
  scan.word = code.word;
  scan.nestedScript = code.tokenStart ? code.scriptNext || code.evalCommand : code.scriptWord;
  switch (frames.back().kind) {
  case Kind::Single:
    scan.context = ShellContext::SingleQuoted;
    break;
  case Kind::Double:
    scan.context = ShellContext::DoubleQuoted;
    break;
  case Kind::Comment:
    scan.context = ShellContext::Comment;
    break;
  default:
    scan.context = ShellContext::Plain;
    break;
  }
  return scan;
}

// text written so that the shell reading it in the given context hands it
// on unchanged.
std::string quotedFor(ShellContext context, const std::string &text) {
  std::string quoted;
  for (char c : text) {
    if (context == ShellContext::DoubleQuoted && (c == '$' || c == '`' || c == '"' || c == '\\'))
      quoted += '\\';
    if (c == '\'' && context != ShellContext::DoubleQuoted)
      quoted += "'\\''";
    else
      quoted += c;
  }
  return context == ShellContext::Plain ? "'" + quoted + "'" : quoted;
}

// How to write a reference to the variable at the end of script so that
// it expands to exactly the value: in the shell reading script, or, where
// the placemarker is part of a nested script, in the nested shell.
std::string referenceAt(std::string_view script, const std::string &name, int depth) {
  const std::string bare = "${" + name + "}";
  ShellScan scan = scanShell(script);
  if (scan.context == ShellContext::Comment)
    return bare;
  // A backslash just before the placemarker would escape the reference's
  // first character; given a line feed, it joins the lines instead.
  const std::string lead = scan.openEscape ? "\n" : "";
  if (scan.nestedScript && depth < kNestingLimit)
    return lead + quotedFor(scan.context, referenceAt(scan.word, name, depth + 1));
  switch (scan.context) {
  case ShellContext::Plain:
    return lead + "\"" + bare + "\"";
  case ShellContext::DoubleQuoted:
    // "$" then a fresh quote is a plain "$", not "$$" or "${".
    return lead + (scan.openDollar ? "\"\"" : "") + bare;
  default:
    // Text in single quotes: leave them for the expansion and come back.
    return "'\"" + bare + "\"'";
  }
}

// The value as it can stand on a script host command line, where a double
// quote only ever opens or closes a quoted stretch.
std::string withoutQuotes(std::string_view value) {
  std::string kept;
  for (char c : value.substr(0, value.find('\0'))) {
    if (c != '"')
      kept += c;
  }
  return kept;
}

} // namespace

// The context at the end of text; see shell_command.h.
ShellContext ShellContextAfter(std::string_view text) {
  return scanShell(text).context;
}

// Expands a "CMD /c" command; see shell_command.h.
ShellCommand ExpandShellCommand(int errorType, std::string_view text,
                                const PlacemarkerValues &values, int dateFormat) {
  ShellCommand command;
  command.display =
      ExpandPlacemarkers(PlacemarkerRoutine::String, errorType, text, values, dateFormat);
  command.text = ExpandPlacemarkers(
      PlacemarkerRoutine::String, errorType, text, values, dateFormat,
      [&command](std::string &out, std::string_view value) {
        const std::string name = "VLTR_VALUE_" + std::to_string(command.environment.size() + 1);
        // An environment entry ends at a zero byte; so does the value.
        command.environment.push_back(name + "=" + std::string(value.substr(0, value.find('\0'))));
        out += referenceAt(out, name, 0);
      });
  return command;
}

// Expands a "CScript" command line; see shell_command.h.
ShellCommand ExpandScriptCommand(int errorType, std::string_view text,
                                 const PlacemarkerValues &values, int dateFormat) {
  ShellCommand command;
  std::string expanded = ExpandPlacemarkers(
      PlacemarkerRoutine::String, errorType, text, values, dateFormat,
      [&command](std::string &out, std::string_view value) {
        const std::string name = "VLTR_VALUE_" + std::to_string(command.environment.size() + 1);
        command.environment.push_back(name + "=" + std::string(value.substr(0, value.find('\0'))));
        // The text opens inside the line's own quote; an even count of
        // quotes so far means the value would stand in the open.
        bool quoted = std::count(out.begin(), out.end(), '"') % 2 == 0;
        std::string kept = withoutQuotes(value);
        out += quoted ? kept : "\"" + kept + "\"";
      });
  command.text = "CScript \"" + expanded + "\"";
  command.display = command.text;
  return command;
}

} // namespace vltr
