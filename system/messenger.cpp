// Network messages over the login records: each USER_PROCESS entry of the
// name is one terminal, written to without blocking so a stuck terminal
// cannot hold up alert delivery.
#include "system/messenger.h"

#include "foundation/durable_file.h"
#include "system/sysinfo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <strings.h>
#include <unistd.h>
#include <utmpx.h>
#include <vector>

namespace vltr {

namespace {

// The utmp functions keep one position per process.
std::mutex utmpMutex;

std::vector<std::string> terminalsOf(const std::string &name) {
  std::lock_guard lock(utmpMutex);
  const char *file = std::getenv("VLTR_UTMP");
  utmpxname(file != nullptr && *file != '\0' ? file : _PATH_UTMPX);
  setutxent();
  std::vector<std::string> terminals;
  while (const utmpx *entry = getutxent()) {
    if (entry->ut_type != USER_PROCESS)
      continue;
    std::string user(entry->ut_user, strnlen(entry->ut_user, sizeof entry->ut_user));
    std::string line(entry->ut_line, strnlen(entry->ut_line, sizeof entry->ut_line));
    if (user != name || line.empty() || line.find("..") != std::string::npos)
      continue;
    terminals.push_back("/dev/" + line);
  }
  endutxent();
  return terminals;
}

bool isLocalServer(const std::string &server) {
  std::size_t start = server.find_first_not_of('\\');
  if (start == std::string::npos)
    return true;
  std::string name = server.substr(start);
  return strcasecmp(name.c_str(), computerName().c_str()) == 0 ||
         strcasecmp(name.c_str(), "localhost") == 0;
}

// Length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
  if (lead >= 0xf5 || length == 0 || at + length > text.size())
    return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80)
      return 0;
  }
  const unsigned char second = byte(at + 1);
  // Overlong forms, UTF-16 surrogates and code points above U+10FFFF.
  if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0) ||
      (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second >= 0x90))
    return 0;
  return length;
}

// A control byte the way write(1) shows it: ^X, and M-^X for 0x80-0x9f.
void appendVisibleControl(std::string &out, unsigned char c) {
  if (c >= 0x80) {
    out += "M-";
    c = static_cast<unsigned char>(c - 0x80);
  }
  out += '^';
  out += static_cast<char>(c ^ 0x40);
}

// The text as a terminal shows it: a banner line and CR LF line ends.
std::string terminalText(const std::string &text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  std::string sender = computerName();
  std::string out = "\r\n\007Message from " + sender + " at " + clock + " ...\r\n";
  out += VisibleTerminalText(text);
  out += "\r\nEOF\r\n";
  return out;
}

} // namespace

std::string VisibleTerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\n') {
      out += "\r\n";
      ++at;
      continue;
    }
    if (c == '\t' || (c >= 0x20 && c < 0x7f)) {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      appendVisibleControl(out, c);
      ++at;
      continue;
    }
    std::size_t length = utf8SequenceLength(text, at);
    if (length == 0) {
      // Not UTF-8: a lone 0x80-0x9f byte is a C1 control on an 8-bit
      // terminal; higher bytes are printable there and pass.
      if (c <= 0x9f)
        appendVisibleControl(out, c);
      else
        out += static_cast<char>(c);
      ++at;
      continue;
    }
    // U+0080-U+009F are the C1 controls again, spelled in UTF-8.
    const unsigned char second = static_cast<unsigned char>(text[at + 1]);
    if (c == 0xc2 && second <= 0x9f)
      appendVisibleControl(out, second);
    else
      out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

int NetMessageBufferSend(const std::string &server, const std::string &name,
                         const std::string &text) {
  if (!isLocalServer(server))
    return kMessengerInvalidServer;
  std::vector<std::string> terminals = terminalsOf(name);
  if (terminals.empty())
    return kMessengerNameNotFound;
  std::string shown = terminalText(text);
  int lastError = 0;
  bool delivered = false;
  for (const std::string &terminal : terminals) {
    int fd = open(terminal.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    if (vltr::file::WriteAll(fd, shown))
      delivered = true;
    else
      lastError = errno != 0 ? errno : EIO;
    close(fd);
  }
  return delivered ? 0 : lastError;
}

} // namespace vltr
