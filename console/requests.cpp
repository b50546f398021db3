// Console requests: registration, activity registration, file requests.
// The request text comes from the network; it is read only through the
// bounded field reader, and a request that names a file is kept inside the
// home directory.
#include "console/requests.h"

#include "console/activity.h"
#include "console/console_table.h"
#include "console/frame.h"
#include "console/push.h"
#include "foundation/clock.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"
#include "settings/settings_table.h"
#include "system/sysinfo.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vltr::console {

namespace {

// This is the function name every request-reading error line is logged under.
constexpr const char *kFunction = "ProcessConsoleMessage";
// The longest file name a GETFILE request may carry in its field.
constexpr std::size_t kFileNameLimit = 260;

void logError(const std::string &line) {
  vlLog_Line(kLogError, kConsoleModule, kFunction, "s", line);
}

// Reads a numeric field; logs the missing or non-numeric line and returns 0.
// A value outside lowest..highest is as unusable as no number at all.
int readNumberField(const std::string &request, std::size_t *position, const char *missing,
                    const char *notNumeric, int lowest = INT_MIN, int highest = INT_MAX) {
  std::string field;
  // GetNextConsoleField moves position past the field it reads. kNumberFieldLimit bounds how much
  // text a number may take.
  if (!GetNextConsoleField(request, position, kFieldSeparator, &field, kNumberFieldLimit)) {
    logError(missing);
    return 0;
  }
  int value = ConsoleFieldNumber(field);
  // A field that reads as 0 is refused with the non-numeric line, which lets 0 serve as the
  // failure return. For example, with lowest set to 1, a length of 0 or -5 returns 0.
  if (value == 0 || value < lowest || value > highest) {
    logError(notNumeric);
    return 0;
  }
  return value;
}

std::string lastConfigUpdateTime() {
  return settings::readText(settings::kLastConfigUpdateTime);
}

// A file name that stays inside the home directory: no absolute path, no
// ".." component (with either separator a console may use), not empty, and
// no control byte: the kernel's open stops at a NUL, so "..", NUL, "x"
// would pass the component test and still name the parent directory.
bool isHomeFileName(const std::string &name) {
  // IsPlainFileName refuses control bytes, which covers the NUL trick described above.
  if (name.empty() || name[0] == '/' || name[0] == '\\' || !IsPlainFileName(name))
    return false;
  std::size_t start = 0;
  // The loop uses <= so that a name ending in a separator still yields its empty last component.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos)
      end = name.size();
    // Only a component that is exactly ".." is refused. For "a\..": "a" passes, then ".." matches
    // and the name is refused, while "..x" or "x.." pass.
    if (name.compare(start, end - start, "..") == 0)
      return false;
    start = end + 1;
  }
  return true;
}

void prepareFileReply(const std::string &name, ConsoleReply *reply) {
  ReportConsoleActivity(runtime::kActivityConsoleHandler,
                        "Console file request received for file " + name);
  std::string home = base::processState().settings.home;
  // This path is used for the reply and the log only. For example, home "/srv" or "/srv/" with
  // name "a.txt" both give "/srv/a.txt".
  std::string path = home + (!home.empty() && home.back() == '/' ? "" : "/") + name;
  // The descriptor is kept in the reply, so the file sent later is the very one checked here.
  if (int fd = OpenSharedFileInHome(home, name); fd >= 0) {
    reply->type = kMessageFileFollows;
    reply->text = "The requested file is about to be sent";
    reply->file = path;
    reply->openFile = OpenFile(fd);
    return;
  }
  // Every refusal is reported as not found: a bad name, a link, a non-regular file, or a file
  // others cannot read.
  logError("Inbound GETFILE request cannot be processed because the requested file " + path +
           " was not found on this server");
  reply->type = kMessageFileNotFound;
  reply->text = "The requested file was not found on this server";
}

std::string runningTimeText(std::uint32_t ms) {
  // For example, ms = 90061000 gives 1 day. The remainder, 3661 seconds, is 1 hour, 1 minute and 1
  // second.
  std::uint32_t days = ms / 86400000;
  std::uint32_t seconds = (ms % 86400000) / 1000;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%d day(s), %d hour(s), %d mins(s), %d sec(s)",
                static_cast<int>(days), static_cast<int>(seconds / 3600),
                static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
  return buffer;
}

} // namespace

OpenFile &OpenFile::operator=(OpenFile &&other) noexcept {
  // The descriptor already held is closed before the new one is taken. A self-move does nothing.
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

bool IsPlainFileName(std::string_view name) {
  // Bytes are read as unsigned char, so bytes of 0x80 and above, such as UTF-8, are accepted
  // rather than seen as negative.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F)
      return false;
  return true;
}

int OpenFileInHome(const std::string &home, const std::string &name) {
  // The name is checked as text first. The walk below then makes sure no component is a link.
  if (!isHomeFileName(name))
    return -1;
  // The home directory itself is the administrator's choice and may be a link.
  OpenFile directory(::open(home.empty() ? "." : home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (directory.fd() < 0)
    return -1;
  std::size_t start = 0;
  for (;;) {
    // The walk splits on '/' only, so a backslash that passed isHomeFileName stays part of a
    // component name.
    std::size_t end = name.find('/', start);
    // substr with npos takes the rest of the name as the last component.
    std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    if (end == std::string::npos) {
      // O_NONBLOCK: a FIFO put in home must not hold the worker.
      OpenFile file(::openat(directory.fd(), part.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      // fstat runs on the opened descriptor itself, so a directory, FIFO or device at the last
      // component is refused. A trailing '/' leaves an empty last part, which openat refuses, so
      // the result is -1.
      struct stat info {};
      if (file.fd() < 0 || fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
      // release hands the descriptor to the caller, so the local OpenFile does not close it.
      return file.release();
    }
    start = end + 1;
    // Empty parts, as in "a//b", and "." components are skipped without opening anything.
    if (part.empty() || part == ".")
      continue;
    OpenFile next(
        ::openat(directory.fd(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.fd() < 0)
      return -1;
    // The move assignment closes the parent directory's descriptor as the walk steps down.
    directory = std::move(next);
  }
}

int OpenSharedFileInHome(const std::string &home, const std::string &name) {
  OpenFile file(OpenFileInHome(home, name));
  struct stat info {};
  // The permission test runs on the descriptor already opened, so it applies to the same file that
  // will be sent.
  if (file.fd() < 0 || fstat(file.fd(), &info) != 0 || (info.st_mode & S_IROTH) == 0)
    return -1;
  return file.release();
}

std::string GetOSDescription() {
  std::string description = osName();
  std::string release = servicePackText();
  // With no release text, the description is the OS name alone.
  if (!release.empty())
    description += " [" + release + "]";
  return description;
}

void ReportActivityBanner() {
  auto report = [](const std::string &line) {
    ReportConsoleActivity(runtime::kActivityWebServer, line);
  };
  report(std::string(136, '-'));
  report("Velorin Trelli Monitor Integrated Web Server & Console Display");
  report("Run time Activity Information Enabled");
  report("O/S : " + GetOSDescription());
  report(std::string("Monitor Version : ") + kMonitorVersion);
  report("Monitor Status : Enabled");
  report("Windows Running Time : " + runningTimeText(tickCount()));
  report(std::string(136, '-'));
}

void ServeConsoleRequest(VLIPHANDLE connection, const std::string &request,
                         const std::string &address, bool accessAllowed, int closeSeconds) {
  const char *function = "ProcessWebClientMessage";
  if (!accessAllowed) {
    ReportConsoleActivity(runtime::kActivityWebServer, "Inbound client connection received from " +
                                                           address +
                                                           ". Access is denied from this address");
    vlLog_Line(kLogError, kConsoleModule, function, "sss",
               "Console access from the client at IP address ", address, " is forbidden");
    // Port 0 leaves the port out of the failure line.
    SendConsoleMessageToClient(
        connection, GenerateOutboundConsoleMessage(kMessageAccessDenied, "Access denied##N/A##0"),
        address, 0);
    // The denied connection is closed here as well, before returning.
    vlIP_Close(connection, closeSeconds);
    return;
  }
  ConsoleReply reply;
  // When no reply was prepared, nothing is sent, and the connection is only closed below.
  if (ProcessConsoleMessage(request, address, &reply)) {
    if (!SendConsoleMessageToClient(
            connection, GenerateOutboundConsoleMessage(reply.type, reply.text), address, 0)) {
      vlLog_Line(kLogWarning, kConsoleModule, function, "ss",
                 "Unable to send Console message to the client at address ", address);
    } else if (reply.requestNumber == kRequestRegisterActivity && reply.type == kMessageAccepted) {
      ReportActivityBanner();
    } else if (reply.type == kMessageFileFollows) {
      vlLog_Line(kLogProgress, kConsoleModule, function, "ssss", "Sending file ", reply.file,
                 " to the client at address ", address);
      // The descriptor's own name reopens the very file that was checked.
      int result =
          vlIP_SendFile(connection, "/proc/self/fd/" + std::to_string(reply.openFile.fd()), 0);
      if (result != VLIP_OK)
        vlLog_Line(kLogError, kConsoleModule, function, "slssss", "Error ", result,
                   " occurred whilst sending file ", reply.file, " to the client at address ",
                   address);
    }
  }
  vlIP_Close(connection, closeSeconds);
}

// Reads the frame, then the request number and the request's own fields.
int ProcessConsoleMessage(const std::string &request, const std::string &address,
                          ConsoleReply *reply) {
  // A null reply pointer is refused before anything is read.
  if (reply == nullptr)
    return 0;
  *reply = ConsoleReply{};
  // Without the marker there is no length field where one belongs.
  if (!HasConsoleFrameHeader(request)) {
    logError("Inbound message length is missing. The request cannot be processed");
    return 0;
  }
  std::size_t position = kFrameHeaderSize;
  // The length is only required to be a number of at least 1. It is not compared with the size of
  // the request.
  if (!readNumberField(request, &position,
                       "Inbound message length is missing. The request cannot be processed",
                       "Inbound message length is not numeric. The request cannot be processed", 1))
    return 0;
  int number = readNumberField(
      request, &position,
      "Inbound message request number is missing. The request cannot be processed",
      "Inbound message request number is not numeric. The request cannot be processed");
  if (number == 0)
    return 0;
  reply->requestNumber = number;

  switch (number) {
  case kRequestRegister:
  case kRequestReregister:
  case kRequestRegisterActivity:
  case kRequestDeregisterActivity: {
    // A copy of position reads the raw port text. A deregistration reply echoes that text back,
    // while position itself advances in the numeric read below.
    std::size_t portPosition = position;
    std::string portField;
    GetNextConsoleField(request, &portPosition, kFieldSeparator, &portField, kNumberFieldLimit);
    int port = readNumberField(request, &position,
                               "Inbound REGISTER request is invalid. The client's port number is "
                               "missing. The request cannot be processed",
                               "Inbound REGISTER request is invalid. The client's port number is "
                               "not numeric. The request cannot be processed",
                               kLowestConsolePort, kHighestConsolePort);
    if (port == 0)
      return 0;
    reply->type = kMessageAccepted;
    // The outcome of a deregistration is not checked; it is always answered as accepted.
    if (number == kRequestDeregisterActivity) {
      ManageConsoleClient(kConsoleDeregisterActivity, address, port);
      reply->text = portField;
    } else if (!ManageConsoleClient(number == kRequestRegisterActivity ? kConsoleRegisterActivity
                                                                       : kConsoleRegister,
                                    address, port)) {
      reply->type = kMessageRegistrationFailed;
      reply->text = "An error prevented Console client registration. Please try again later";
    } else if (number != kRequestRegisterActivity) {
      std::string sep(kFieldSeparator);
      reply->text = lastConfigUpdateTime() + sep +
                    (vltr::base::processState().settings.enableWebReports ? "1" : "0") + sep +
                    GetOSDescription() + sep + kMonitorVersion;
    }
    return 1;
  }
  case kRequestGetFile: {
    std::string name;
    // A missing name, an empty name, or one over kFileNameLimit is refused without a reply.
    if (!GetNextConsoleField(request, &position, kFieldSeparator, &name, kFileNameLimit) ||
        name.empty()) {
      logError("Inbound GETFILE request is invalid. The target file name is missing. The request "
               "cannot be processed");
      return 0;
    }
    prepareFileReply(name, reply);
    return 1;
  }
  // An unknown request number still gets a reply, returning 1, so the console learns it is not
  // supported.
  default:
    logError("The inbound message request " + std::to_string(number) +
             " is not supported by this version of the Trelli Monitor");
    reply->type = kMessageNotSupported;
    reply->text = "The Console request is not supported by this version of the Trelli Monitor. "
                  "You may need to upgrade your Velorin Trelli Monitor or Console applications";
    return 1;
  }
}

} // namespace vltr::console
