// The table of registered consoles (ManageConsoleClient). One lock, the
// service's console lock, covers each operation from start to end; reports
// made from inside an operation go straight to the locked broadcast. A
// broadcast queues its message for the sender (sender.cpp); nothing here
// waits for a console, except the probes of a cache load, which run before
// the lock is taken.
#include "console/console_table.h"

#include "console/activity.h"
#include "console/console_state.h"
#include "console/frame.h"
#include "console/push.h"
#include "foundation/ascii_text.h"
#include "foundation/clock.h"
#include "foundation/vlTRLog.h"
#include "runtime/process_state.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace vltr::console {

namespace {

thread_local bool consoleLockHeld = false;

// The console lock, marked as held by this thread while it is.
class ConsoleLockGuard {
public:
  ConsoleLockGuard() : lock_(vltr::console::consoleState().lock) { consoleLockHeld = true; }
  ~ConsoleLockGuard() { consoleLockHeld = false; }
  ConsoleLockGuard(const ConsoleLockGuard &) = delete;
  ConsoleLockGuard &operator=(const ConsoleLockGuard &) = delete;

private:
  std::lock_guard<std::mutex> lock_;
};

constexpr std::size_t kAddressLimit = 31;

// Records keep the address cut to its limit; a lookup compares the same cut.
std::vector<ConsoleRecord>::iterator findConsole(ConsoleState &state, const std::string &address,
                                                 int port) {
  std::string stored = address.substr(0, kAddressLimit);
  return std::find_if(
      state.consoles.begin(), state.consoles.end(), [&](const ConsoleRecord &record) {
        return record.port == port && strcasecmp(record.address.c_str(), stored.c_str()) == 0;
      });
}

// A port a console can listen on for pushed messages.
bool isConsolePort(int port) {
  return port >= kLowestConsolePort && port <= kHighestConsolePort;
}

// Makes room in a full table: the console heard from longest ago goes.
void dropLongestIdle(ConsoleState &state, const std::string &newcomer) {
  const std::uint32_t now = tickCount();
  // Tick counts wrap; the age is the distance back from now.
  auto oldest = std::max_element(state.consoles.begin(), state.consoles.end(),
                                 [now](const ConsoleRecord &a, const ConsoleRecord &b) {
                                   return now - a.lastSeen < now - b.lastSeen;
                                 });
  vlLog_Line(kLogWarning, kConsoleModule, "ManageConsoleClient", "s",
             "The console table is full (" + std::to_string(kConsoleTableLimit) +
                 " consoles). The client at address " + oldest->address + " on port " +
                 std::to_string(oldest->port) +
                 ", idle for the longest time, has been removed to make room for the client "
                 "at address " +
                 newcomer);
  if (oldest->activity)
    --state.activityClients;
  state.consoles.erase(oldest);
  RefreshActivityGate(state);
}

// What the per-address limit counts by: an IPv6 address by its /64
// network, which one client may hold whole; any other address as itself.
std::string addressKey(const std::string &address) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET6, address.c_str(), bytes) == 1)
    return "v6:" + std::string(reinterpret_cast<const char *>(bytes), 8);
  return ascii::lowerCase(address);
}

// Null when the address holds its share of the table already (logged).
ConsoleRecord *appendConsole(ConsoleState &state, const std::string &address, int port) {
  const std::string stored = address.substr(0, kAddressLimit);
  const std::string key = addressKey(stored);
  const auto held =
      std::count_if(state.consoles.begin(), state.consoles.end(),
                    [&](const ConsoleRecord &r) { return addressKey(r.address) == key; });
  if (static_cast<std::size_t>(held) >= kConsolesPerAddressLimit) {
    vlLog_Line(kLogWarning, kConsoleModule, "ManageConsoleClient", "s",
               "Console client registration from the client at address " + address + " on port " +
                   std::to_string(port) + " is refused. The address already has " +
                   std::to_string(kConsolesPerAddressLimit) + " registered consoles");
    return nullptr;
  }
  if (state.consoles.size() >= kConsoleTableLimit)
    dropLongestIdle(state, address);
  ConsoleRecord record;
  record.address = address.substr(0, kAddressLimit);
  record.port = port;
  record.lastSeen = tickCount();
  state.consoles.push_back(std::move(record));
  return &state.consoles.back();
}

void reportHandler(const std::string &line) {
  ReportConsoleActivity(runtime::kActivityConsoleHandler, line);
}

// The text of a broadcast message of the given type.
std::string broadcastText(int type, const std::string &text1, const std::string &text2,
                          const std::string &text3) {
  const std::string &computer = base::processState().computerName;
  std::string sep(kFieldSeparator);
  switch (type) {
  case kMessageNewAlert:
    return computer + sep + kProductName + sep + text1 + sep + text2 + sep + text3;
  case kMessageActivityLine:
    return computer + sep + kProductName + sep + " " + sep + " " + sep + text1;
  default:
    return computer + sep + kProductName;
  }
}

// Queues one message for every console (activity consoles only for
// activity lines); the sender pushes it.
void broadcast(ConsoleState &state, int type, const std::string &text1 = "",
               const std::string &text2 = "", const std::string &text3 = "") {
  std::vector<ConsoleTarget> targets;
  for (const ConsoleRecord &record : state.consoles)
    if (type != kMessageActivityLine || record.activity)
      targets.push_back({record.address, record.port});
  if (targets.empty())
    return;
  QueueMessage(type, GenerateOutboundConsoleMessage(type, broadcastText(type, text1, text2, text3)),
               targets);
}

void markActivity(ConsoleState &state, ConsoleRecord &record) {
  if (!record.activity)
    ++state.activityClients;
  record.activity = true;
  record.lastSeen = tickCount();
  RefreshActivityGate(state);
}

bool saveCache(ConsoleState &state) {
  reportHandler("Saving known clients to cache");
  std::string path = ConsoleCachePath();
  std::string temporary = path + ".new";
  FILE *file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) {
    vlLog_Line(kLogError, kConsoleModule, "ManageConsoleClient", "ss",
               "Unable to write the console cache file ", path);
    return false;
  }
  for (const ConsoleRecord &record : state.consoles)
    std::fprintf(file, "%s,%ld\n", record.address.c_str(), static_cast<long>(record.port));
  bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
  written = std::fclose(file) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    vlLog_Line(kLogError, kConsoleModule, "ManageConsoleClient", "ss",
               "Unable to write the console cache file ", path);
    return false;
  }
  return true;
}

int manageLocked(ConsoleState &state, int operation, const std::string &address, int port,
                 const std::string &text1, const std::string &text2, const std::string &text3);

// One console of the cache file.
struct CacheEntry {
  ConsoleTarget target;
  bool activity = false;
  bool reachable = false;
};

// One cache line: "address,port[,RTActivity]"; false for a line that names
// no console.
bool parseCacheLine(const std::string &line, CacheEntry *entry) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start <= line.size() && fields.size() < 3) {
    std::size_t end = line.find_first_of(",\n", start);
    if (end == std::string::npos)
      end = line.size();
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() < 2)
    return false;
  entry->target.address = fields[0];
  entry->target.port = ConsoleFieldNumber(fields[1]);
  entry->activity = fields.size() >= 3 && strcasecmp(fields[2].c_str(), "RTActivity") == 0;
  return !entry->target.address.empty() && isConsolePort(entry->target.port);
}

// Reads the cache and tests every console in it by connecting, all at once.
std::vector<CacheEntry> readAndProbeCache() {
  std::vector<CacheEntry> entries;
  FILE *file = std::fopen(ConsoleCachePath().c_str(), "r");
  if (file == nullptr)
    return entries;
  // Lines are read as the cache was always read: up to 260 characters a
  // piece, so an overlong line is taken as several.
  char buffer[261];
  while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    std::string line(buffer, std::strlen(buffer));
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    CacheEntry entry;
    if (parseCacheLine(line, &entry))
      entries.push_back(std::move(entry));
  }
  std::fclose(file);
  std::vector<ConsoleTarget> targets;
  for (const CacheEntry &entry : entries) {
    reportHandler("Checking for connectivity to/from client " + entry.target.address);
    targets.push_back(entry.target);
  }
  std::vector<int> results = PushToConsoles(targets, "", kPushTimeout, false);
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i].reachable = results[i] == VLIP_OK;
  return entries;
}

// Registers the reachable consoles of the cache; the activity mark is
// applied either way.
void loadCache(ConsoleState &state, const std::vector<CacheEntry> &entries) {
  for (const CacheEntry &entry : entries) {
    if (entry.reachable)
      manageLocked(state, kConsoleRegister, entry.target.address, entry.target.port, "", "", "");
    if (entry.activity)
      manageLocked(state, kConsoleRegisterActivity, entry.target.address, entry.target.port, "", "",
                   "");
  }
}

int manageLocked(ConsoleState &state, int operation, const std::string &address, int port,
                 const std::string &text1, const std::string &text2, const std::string &text3) {
  switch (operation) {
  case kConsoleRegister:
  case kConsoleReregister: {
    reportHandler("Register/re-register request received from client " + address);
    if (!isConsolePort(port))
      return 0;
    if (manageLocked(state, kConsoleFind, address, port, "", "", ""))
      return 1;
    return appendConsole(state, address, port) != nullptr ? 1 : 0;
  }
  case kConsoleFind: {
    auto found = findConsole(state, address, port);
    if (found == state.consoles.end())
      return 0;
    found->lastSeen = tickCount();
    return 1;
  }
  case kConsoleNotifyAlert:
    reportHandler("Notifying all connected Consoles of event");
    broadcast(state, kMessageNewAlert, text1, text2, text3);
    return 1;
  case kConsoleStopped:
    saveCache(state);
    reportHandler("*** The Trelli Monitor is being stopped ***");
    state.started = false;
    state.consoles.clear();
    state.activityClients = 0;
    RefreshActivityGate(state);
    return 1;
  case kConsoleNotifyStopping:
    reportHandler("Notifying all connected Consoles that monitor is stopping");
    broadcast(state, kMessageMonitorStopping);
    return 1;
  case kConsoleLoadCache:
    loadCache(state, readAndProbeCache());
    return 1;
  case kConsoleSaveCache:
    return saveCache(state) ? 1 : 0;
  case kConsoleNotifyStarted:
    broadcast(state, kMessageMonitorStarted);
    state.started = true;
    RefreshActivityGate(state);
    reportHandler(std::string(136, '-'));
    reportHandler("*** The Trelli Monitor has started/restarted ***");
    return 1;
  case kConsoleRegisterActivity: {
    if (!isConsolePort(port))
      return 0;
    auto found = findConsole(state, address, port);
    ConsoleRecord *record =
        found != state.consoles.end() ? &*found : appendConsole(state, address, port);
    if (record == nullptr)
      return 0;
    markActivity(state, *record);
    return 1;
  }
  case kConsoleDeregisterActivity: {
    auto found = findConsole(state, address, port);
    if (found == state.consoles.end()) {
      vlLog_Line(kLogError, kConsoleModule, "ManageConsoleClient", "s",
                 "Cannot locate client entry for RT request");
      return 1;
    }
    if (found->activity)
      --state.activityClients;
    found->activity = false;
    RefreshActivityGate(state);
    return 1;
  }
  case kConsoleActivityLine:
    broadcast(state, kMessageActivityLine, text1);
    return 1;
  default:
    return 0;
  }
}

} // namespace

constinit ConsoleState consoleStateInstance;

void RefreshActivityGate(ConsoleState &state) {
  bool open = state.started && state.activityClients > 0 &&
              base::processState().settings.enableConsoleSupport;
  runtime::SetActivityWanted(open);
}

bool ConsoleLockHeldByThisThread() {
  return consoleLockHeld;
}

std::string ConsoleCachePath() {
  return base::processState().settings.home + "/PRQ-Console.dat";
}

void AnnounceMonitorStartToConsoles() {
  if (!base::processState().settings.enableConsoleSupport)
    return;
  ManageConsoleClient(kConsoleLoadCache);
  ManageConsoleClient(kConsoleNotifyStarted);
}

void AnnounceMonitorStopToConsoles() {
  if (!base::processState().settings.enableConsoleSupport)
    return;
  ManageConsoleClient(kConsoleNotifyStopping);
  FlushConsolePushes(kStopFlushTimeout);
  ManageConsoleClient(kConsoleStopped);
}

void NotePushResults(const std::vector<ConsoleTarget> &targets, const std::vector<int> &results) {
  ConsoleLockGuard lock;
  ConsoleState &state = consoleState();
  std::vector<ConsoleTarget> removed;
  for (std::size_t i = 0; i < targets.size() && i < results.size(); ++i) {
    auto found = findConsole(state, targets[i].address, targets[i].port);
    if (found == state.consoles.end())
      continue;
    if (results[i] == VLIP_OK) {
      found->failures = 0;
      continue;
    }
    ++found->failures;
    const bool refused = results[i] == -ECONNREFUSED;
    if (!refused && found->failures < kConsoleFailureLimit)
      continue;
    const std::string who =
        "The client at address " + found->address + " on port " + std::to_string(found->port);
    vlLog_Line(kLogWarning, kConsoleModule, "ManageConsoleClient", "s",
               refused ? who + " refused the connection and has been removed from the console "
                               "table"
                       : who + " could not be sent " + std::to_string(found->failures) +
                             " messages in a row and has been removed from the console table");
    if (found->activity)
      --state.activityClients;
    removed.push_back({found->address, found->port});
    state.consoles.erase(found);
  }
  RefreshActivityGate(state);
  ForgetQueuedTargets(removed);
}

// Used from inside an operation, where the lock is already held.
int ManageConsoleClientLocked(int operation, const std::string &address, int port,
                              const std::string &text1, const std::string &text2,
                              const std::string &text3) {
  return manageLocked(consoleState(), operation, address, port, text1, text2, text3);
}

int ManageConsoleClient(int operation, const std::string &address, int port,
                        const std::string &text1, const std::string &text2,
                        const std::string &text3) {
  if (ConsoleLockHeldByThisThread())
    return ManageConsoleClientLocked(operation, address, port, text1, text2, text3);
  if (operation == kConsoleLoadCache) {
    // The probes take up to a second; the table is not held meanwhile.
    std::vector<CacheEntry> entries = readAndProbeCache();
    ConsoleLockGuard lock;
    loadCache(consoleState(), entries);
    return 1;
  }
  int result = 0;
  {
    ConsoleLockGuard lock;
    result = ManageConsoleClientLocked(operation, address, port, text1, text2, text3);
  }
  if (operation == kConsoleStopped) {
    // The lines of the stop still reach the activity consoles; then the
    // sender ends with the table.
    FlushConsolePushes(kStopFlushTimeout);
    StopConsoleSender();
  }
  return result;
}

} // namespace vltr::console
