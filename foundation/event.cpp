// Manual-reset events over a mutex and a condition variable.
#include "foundation/event.h"

#include <chrono>

namespace vltr {

void Event::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  // Notified after unlocking, so woken waiters need not block on the mutex; all of them return,
  // since set_ stays true.
  changed_.notify_all();
}

void Event::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::isSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::wait(std::int64_t timeoutMs) const {
  std::unique_lock lock(mutex_);
  if (timeoutMs < 0) {
    changed_.wait(lock, [this] { return set_; });
    return true;
  }
  // The predicate is checked again at the deadline, so false means the event was still unset then.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return set_; });
}

} // namespace vltr
