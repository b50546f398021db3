// Requests that consoles send to the service's web port, and the replies.
#pragma once

#include "network/vlTRIP.h"
#include "runtime/product.h"

#include <string>
#include <string_view>
#include <utility>

namespace vltr::console {

// Inbound request numbers.
enum ConsoleRequest : int {
  kRequestRegister = 5,
  kRequestGetFile = 16,
  kRequestRegisterActivity = 23,
  kRequestDeregisterActivity = 24,
  kRequestReregister = 26,
};

using runtime::kMonitorVersion;

// An open file descriptor, closed with its owner.
class OpenFile {
public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFile &operator=(OpenFile &&other) noexcept;
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile();
  int fd() const { return fd_; }
  // Hands the descriptor over to the caller.
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_ = -1;
};

// What ProcessConsoleMessage prepared.
struct ConsoleReply {
  int requestNumber = 0;
  int type = 0;
  std::string text;
  // With type 18: the file to send after the reply, already open (what is
  // sent is what was checked), and its path for the log.
  std::string file;
  OpenFile openFile;
};

// True when a file name from a request holds no control byte (below 0x20,
// or 0x7F). Every request that names a file refuses any other name as not
// found: a NUL cuts the name the kernel sees short of the name that was
// checked, and the other control bytes have no place in a name worth
// serving.
bool IsPlainFileName(std::string_view name);

// Opens name for reading as a regular file inside home. No part of name
// may be a symbolic link, "..", or absolute, so nothing outside home can be
// reached, whatever is renamed or linked while the path is walked. -1 when
// there is no such file.
int OpenFileInHome(const std::string &home, const std::string &name);

// OpenFileInHome for a file a console may fetch: one that others may read.
// A file the service keeps to itself (the registry, page files, anything
// without read permission for others) is as not found: -1.
int OpenSharedFileInHome(const std::string &home, const std::string &name);

// "O/S name [kernel release]".
std::string GetOSDescription();

// Serves one complete console message on its connection: refuses an address
// the access list denies, else answers the request, sends what follows the
// reply (the activity banner, a file), and closes the connection with
// vlIP_Close(closeSeconds). The caller has checked that console support is on.
void ServeConsoleRequest(VLIPHANDLE connection, const std::string &request,
                         const std::string &address, bool accessAllowed, int closeSeconds);

// The banner an activity console gets after registering.
void ReportActivityBanner();

// Reads the request and prepares the reply; 1 when a reply was prepared.
int ProcessConsoleMessage(const std::string &request, const std::string &address,
                          vltr::console::ConsoleReply *reply);

} // namespace vltr::console
