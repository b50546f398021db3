// Placemarkers in commands for /bin/sh and in script host command lines.
// The shell text is read with a small model of the shell's own lexer: a
// stack of frames (plain code, "$(...)", back-ticks, quotes, comments), and
// for each code frame the word being built as the shell will hand it on.
// That word is what a nested shell receives when the placemarker stands in
// single quotes, so the same model, run on it, tells how to quote there.
#include "common/shell_command.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace vltr {
namespace {

enum class Kind { Plain, Substitution, Backtick, Single, Double, Comment };

struct Frame {
  Kind kind = Kind::Plain;
  // Code frames only:
  std::string word;         // the word being built, quotes removed
  bool tokenStart = true;   // the next character begins a token
  bool commandStart = true; // the next word is a command name (or keyword)
  int parens = 0;           // "(" open inside a "$(" (arithmetic, subshells)
  int cases = 0;            // "case" words not yet closed by "esac"
};

struct ShellScan {
  ShellContext context = ShellContext::Plain;
  std::string word;        // the innermost code frame's word
  bool openEscape = false; // ends in a backslash that would take the next character
  bool openDollar = false; // ends in a "$" that would start an expansion
};

// Deeper single-quote nesting than this is not followed; the reference is
// then left unquoted there (it still never becomes code).
constexpr int kNestingLimit = 8;

// Frames whose text the shell reads as commands.
bool isCode(Kind kind) {
  return kind == Kind::Plain || kind == Kind::Substitution || kind == Kind::Backtick;
}

// Blanks that end a word without ending the command.
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Characters that end a word as operators of their own.
bool isOperator(char c) {
  return c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}

// Words after which the shell expects a command again.
bool leadsToCommand(const std::string &word) {
  for (const char *keyword : {"if", "then", "else", "elif", "while", "until", "do", "{", "!"}) {
    if (word == keyword)
      return true;
  }
  return false;
}

// Ends the word of a code frame at a blank or an operator, counting the
// case ... esac words that change what ")" means inside "$(...)".
void endWord(Frame &code) {
  if (!code.tokenStart) {
    if (code.commandStart && code.word == "case")
      ++code.cases;
    else if (code.word == "esac" && code.cases > 0)
      --code.cases;
    code.commandStart = leadsToCommand(code.word);
  }
  code.word.clear();
  code.tokenStart = true;
}

// Ends the word at an operator after which a command follows.
void endCommand(Frame &code) {
  endWord(code);
  code.commandStart = true;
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
    openEscape = c == '\\' && at + 1 == text.size();
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    // The shell finds a back-tick's end before it reads what is inside,
    // so the next back-tick ends it even in quotes or a comment there.
    if (c == '`') {
      auto open = std::find_if(frames.rbegin(), frames.rend(),
                               [](const Frame &frame) { return frame.kind == Kind::Backtick; });
      if (open != frames.rend()) {
        frames.erase(std::prev(open.base()), frames.end());
        codeFrame(frames).tokenStart = false;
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
    if (c == '\\') {
      if (next != '\n' && at + 1 < text.size())
        code.word += next;
      code.tokenStart = false;
      ++at;
    } else if (c == '\'') {
      code.tokenStart = false;
      push(Kind::Single);
    } else if (c == '"') {
      code.tokenStart = false;
      push(Kind::Double);
    } else if (c == '$' && next == '(') {
      code.tokenStart = false;
      push(Kind::Substitution);
      ++at;
    } else if (c == '`') {
      code.tokenStart = false;
      push(Kind::Backtick);
    } else if (c == '#' && code.tokenStart) {
      push(Kind::Comment);
    } else if (c == '\n') {
      endCommand(code);
    } else if (isBlank(c)) {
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
        codeFrame(frames).tokenStart = false;
      }
      // Otherwise it closes a case pattern.
    } else if (c == '<' || c == '>') {
      endWord(code);
    } else if (isOperator(c)) {
      endCommand(code);
    } else {
      code.word += c;
      code.tokenStart = false;
    }
  }
  ShellScan scan;
  scan.openEscape = openEscape;
  scan.openDollar = !openEscape && !text.empty() && text.back() == '$' &&
                    frames.back().kind != Kind::Single && frames.back().kind != Kind::Comment;
  scan.word = codeFrame(frames).word;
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

// How to write a reference to the variable at the end of script so that
// the shell reading script (or the shell nested in its single quotes)
// expands it to exactly the value.
std::string referenceAt(std::string_view script, const std::string &name, int depth) {
  const std::string bare = "${" + name + "}";
  ShellScan scan = scanShell(script);
  // A backslash just before the placemarker would escape the reference's
  // first character; given a line feed, it joins the lines instead.
  const std::string lead = scan.openEscape ? "\n" : "";
  switch (scan.context) {
  case ShellContext::Plain:
    return lead + "\"" + bare + "\"";
  case ShellContext::DoubleQuoted:
    // "$" then a fresh quote is a plain "$", not "$$" or "${".
    return lead + (scan.openDollar ? "\"\"" : "") + bare;
  case ShellContext::Comment:
    return bare;
  case ShellContext::SingleQuoted:
    break;
  }
  if (depth >= kNestingLimit)
    return bare;
  // Stays inside the single quotes for the nested shell: only a quote of
  // the nested text has to leave them and come back.
  std::string inner = referenceAt(scan.word, name, depth + 1);
  std::string quoted;
  for (char c : inner)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted;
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
