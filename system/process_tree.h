// A command held together with every process it starts, so that all of it
// ends together: at its time limit, on an order of the service, or when the
// service ends, however it ends (SIGKILL included).
//
// The service forks a keeper for each command. The keeper stays root, in a
// process group of its own, and is the child subreaper of everything the
// command starts: a process that forks twice, starts a session of its own
// or changes its process group stays its descendant. The keeper holds the
// read end of a pipe whose write end only the service holds; when that end
// closes - an order, or the end of the service process for any reason - the
// keeper kills the tree, as it does at the time limit and on SIGTERM,
// SIGINT, SIGHUP or SIGQUIT. It kills by rounds: its children get SIGKILL,
// their orphans come to it, and so on until it has no child left. Where a
// control group can be made (command_groups.h), the command also runs in
// one of its own, which is killed first, as one.
//
// The keeper reports on a second pipe: the command's end with its wait
// status (its descendants may go on until the limit or an order), the time
// limit, or the kill; it exits once nothing of the tree is left. Between
// its fork and its exit it makes system calls only: it is the fork of a
// threaded process.
#pragma once

#include "system/process.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vltr::process {

struct TreeReport {
  enum class Kind {
    None,     // nothing yet
    Ended,    // the command ended by itself; status is its wait status
    TimedOut, // the time limit passed; the tree is being killed
    Killed,   // the tree was killed on an order; status is the command's
    Gone,     // the keeper has exited: nothing of the tree is left
  };
  Kind kind = Kind::None;
  int status = 0;
};

class ProcessTree {
public:
  ProcessTree() = default;
  ProcessTree(const ProcessTree &) = delete;
  ProcessTree &operator=(const ProcessTree &) = delete;
  ProcessTree(ProcessTree &&other) noexcept;
  ProcessTree &operator=(ProcessTree &&other) noexcept;
  // Kills the tree (when it still runs) and leaves the keeper to end.
  ~ProcessTree();

  bool started() const { return reports_ >= 0; }
  pid_t keeper() const { return keeper_.pid(); }
  // True when the command runs in a control group of its own.
  bool inGroup() const { return inGroup_; }
  // Readable when the keeper has something to report.
  int reportDescriptor() const { return reports_; }

  // The next report, waiting up to timeoutMs for it (0: only a look). One
  // thread at a time; after Gone, always Gone.
  TreeReport next(int timeoutMs);
  // Orders the tree killed and returns at once; from any thread, any number
  // of times.
  void kill();
  // True once kill() was called.
  bool killed() const { return control_ < 0; }
  // Waits up to timeoutMs until the keeper has ended; from any thread.
  bool waitGone(std::int64_t timeoutMs) const;

private:
  friend int StartProcessTree(void (*)(const void *), const void *, const std::vector<int> &, int,
                              std::int64_t, bool, ProcessTree *);
  void release();
  Child keeper_;
  std::atomic<int> control_{-1};
  int reports_ = -1;
  bool inGroup_ = false;
  bool gone_ = false;
};

// Starts a keeper whose child runs exec(context), which must set the child
// up and exec, and never return. keep: the descriptors that child needs,
// close-on-exec and above 9 in this process; the keeper closes all others.
// startErrors: a descriptor (among keep, or -1) where the keeper writes the
// errno when it cannot fork the child. limitMs: time after which the tree is
// killed, -1 for none. useGroup: give the command a control group of its
// own when one can be made. Returns 0 or the errno that kept the keeper from
// starting.
int StartProcessTree(void (*exec)(const void *context), const void *context,
                     const std::vector<int> &keep, int startErrors, std::int64_t limitMs,
                     bool useGroup, ProcessTree *tree);

} // namespace vltr::process
