// Fuzzes the console protocol's inbound side: the frame check, the field
// reader and the request handling, with any bytes as a request. Checks
// that fields stay within their limits, that the reader always advances,
// that every prepared reply frames into a complete message, and that a
// file reply never leaves the home directory, not even through a link or a
// name that a control byte (NUL) cuts short, and never opens a file that
// others may not read.
// Registered consoles are cleared after each input; nothing is sent (the
// monitor is not started).
#include "console/console_state.h"
#include "console/frame.h"
#include "console/requests.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void require(bool condition, const char *what) {
  if (condition)
    return;
  std::fprintf(stderr, "console_request_fuzz: %s\n", what);
  std::abort();
}

const std::string &home() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/vltr-console-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
      std::abort();
    std::string path = pattern;
    setenv("VLTR_REGISTRY", (path + "/registry.reg").c_str(), 1);
    vlLog_SetLogFile((path + "/fuzz.log").c_str());
    vlLog_SetLogLevel(0);
    std::FILE *file = std::fopen((path + "/PRQ-Console.dat").c_str(), "w");
    if (file != nullptr)
      std::fclose(file);
    // Links out of home, which a file request must never follow.
    if (symlink("/etc", (path + "/etc-link").c_str()) != 0 ||
        symlink("/etc/passwd", (path + "/passwd-link").c_str()) != 0)
      std::abort();
    // A file the service keeps to itself, beside one any console may read.
    std::filesystem::create_directories(path + "/sub");
    for (const char *name :
         {"/private.txt", "/sub/private.txt", "/public.txt", "/sub/public.txt"}) {
      std::FILE *made = std::fopen((path + name).c_str(), "w");
      if (made != nullptr)
        std::fclose(made);
    }
    chmod((path + "/private.txt").c_str(), 0600);
    chmod((path + "/sub/private.txt").c_str(), 0600);
    chmod((path + "/public.txt").c_str(), 0644);
    chmod((path + "/sub/public.txt").c_str(), 0644);
    auto &host = vltr::base::processState();
    host.settings.home = path;
    host.settings.dataDirectory = path;
    host.settings.enableConsoleSupport = true;
    host.computerName = "FUZZHOST";
    return path;
  }();
  return directory;
}

void checkFields(std::string_view text, std::size_t limit) {
  std::size_t position = 0;
  std::string field;
  std::size_t rounds = 0;
  while (vltr::console::GetNextConsoleField(text, &position, "##", &field, limit)) {
    require(limit == 0 ? field.empty() : field.size() < limit, "field longer than its limit");
    require(position == std::string_view::npos || position <= text.size(),
            "position past the text");
    require(++rounds <= text.size() + 1, "field reader does not advance");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string &homeDirectory = home();
  std::string request(reinterpret_cast<const char *>(data), size);

  vltr::console::CheckCompleteConsoleMessage(request);
  checkFields(request, size > 0 ? data[0] % 64 : 50);

  vltr::console::ConsoleReply reply;
  if (vltr::console::ProcessConsoleMessage(request, "10.0.0.1", &reply)) {
    std::string framed = vltr::console::GenerateOutboundConsoleMessage(reply.type, reply.text);
    require(vltr::console::CheckCompleteConsoleMessage(framed) == 1,
            "reply does not frame completely");
    if (reply.type == 18) {
      require(reply.openFile.fd() >= 0, "file reply without its open file");
      std::filesystem::path file = std::filesystem::weakly_canonical(reply.file);
      std::filesystem::path base = std::filesystem::weakly_canonical(homeDirectory);
      require(file.string().rfind(base.string() + "/", 0) == 0, "file reply outside home");
      require(vltr::console::IsPlainFileName(reply.file),
              "file reply for a name with a control byte");
      // What is open is what would be sent, whatever the name says.
      std::filesystem::path opened =
          std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(reply.openFile.fd()));
      require(opened.string().rfind(base.string() + "/", 0) == 0, "open file outside home");
      struct stat info {};
      require(fstat(reply.openFile.fd(), &info) == 0 && (info.st_mode & S_IROTH) != 0,
              "file reply for a file others may not read");
    }
  }

  std::lock_guard lock(vltr::console::consoleState().lock);
  vltr::console::ConsoleState &state = vltr::console::consoleState();
  state.consoles.clear();
  state.activityClients = 0;
  vltr::console::RefreshActivityGate(state);
  return 0;
}
