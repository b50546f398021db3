// An alert raised on its own: what it flushes to disk, and a numbering that
// knows the pending list from memory yet never hands out a listed number,
// whoever changed the list and whatever StoredMsgNo says after a crash.
#include "alerting/alert_records.h"
#include "alerting/alert_state.h"
#include "alerting/pending_list.h"
#include "config_stores/profile.h"
#include "config_stores/vlTRREG.h"
#include "foundation/durable_file.h"
#include "tests/console/console_environment.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vltr;
using vltr::test::ServiceEnvironment;

std::string recordPath(const ServiceEnvironment &env, int n) {
  return env.dataDirectory() + "/PRQ" + std::to_string(n) + ".err";
}

std::string message(const std::string &record) {
  return profile::getString("Default", "Message", "N/A", record);
}

int raise(const std::string &text) {
  return alerting::NotifyError(2, 1, 0, "Check Error Conditions", "LaserJet", text);
}

// The flushes the calling code makes while f runs.
std::uint64_t flushesOf(const std::function<void()> &f) {
  std::uint64_t before = file::SyncCount();
  f();
  return file::SyncCount() - before;
}

// Record, pending-list line and StoredMsgNo: one flush each, also when the
// list or the state file is new and when a delivered record is rewritten.
TEST(LoneAlert, CostsThreeFlushes) {
  struct Case {
    const char *situation;
    std::function<void(ServiceEnvironment &)> before;
  };
  const Case cases[] = {
      {"first alert: no list, no state file", [](ServiceEnvironment &) {}},
      {"forty alerts pending",
       [](ServiceEnvironment &) {
         for (int i = 0; i < 40; ++i)
           ASSERT_EQ(raise("pending " + std::to_string(i)), 1);
       }},
      {"the number comes round to a delivered record",
       [](ServiceEnvironment &) {
         vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 2);
         ASSERT_EQ(raise("one"), 1);
         ASSERT_EQ(raise("two"), 1);
         while (alerting::TakeNextPendingRecord()) {
         }
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.situation);
    ServiceEnvironment env;
    vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 50);
    c.before(env);
    std::size_t listed = alerting::ReadPendingRecords().size();
    int raised = 0;
    EXPECT_EQ(flushesOf([&] { raised = raise("alone"); }), 3u);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(alerting::ReadPendingRecords().size(), listed + 1);
  }
}

// StoredMsgNo may come back older after a crash of the machine, so its write
// leaves the directory unflushed; other state values keep both flushes.
TEST(LoneAlert, OnlyStoredMsgNoSkipsTheStateDirectoryFlush) {
  ServiceEnvironment env;
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 50);
  ASSERT_EQ(raise("creates the state file"), 1);
  std::lock_guard lock(alerting::alertState().fileLock);
  EXPECT_EQ(flushesOf([] { alerting::StoreRecordNumber(7); }), 1u);
  EXPECT_EQ(flushesOf([] { vlREG_WriteString(VLTR_ROOT_KEY, "LastRebootedFor", "P1"); }), 2u);
  std::uint32_t stored = 0;
  vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &stored);
  EXPECT_EQ(stored, 7u);
}

// Threads raising at once (web pages, the monitor): every alert gets a
// number of its own, found without reading the list, and StoredMsgNo ends
// at the newest.
TEST(LoneAlert, ConcurrentAlertsGetDistinctNumbersAndStoredMsgNoEndsAtTheLast) {
  ServiceEnvironment env;
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 200);
  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([t] {
        for (int i = 0; i < kEach; ++i)
          EXPECT_EQ(raise(std::to_string(t) + "-" + std::to_string(i)), 1);
      });
  }
  std::set<std::string> messages;
  for (int n = 1; n <= kThreads * kEach; ++n)
    messages.insert(message(recordPath(env, n)));
  EXPECT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(messages.count("N/A"), 0u);
  EXPECT_EQ(alerting::ReadPendingRecords().size(), static_cast<std::size_t>(kThreads * kEach));
  std::uint32_t stored = 0;
  vlREG_ReadNumber(VLTR_ROOT_KEY, "StoredMsgNo", &stored);
  EXPECT_EQ(stored, static_cast<std::uint32_t>(kThreads * kEach));
  ASSERT_EQ(raise("after them"), 1);
  EXPECT_EQ(message(recordPath(env, kThreads * kEach + 1)), "after them");
}

// After a crash of the machine StoredMsgNo may name an earlier number than
// the last one written, and the restarted service knows the list only from
// the disk: the alerts still pending keep their records.
TEST(LoneAlert, StoredMsgNoSetBackByACrashOverwritesNoPendingRecord) {
  ServiceEnvironment env;
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 6);
  for (int i = 1; i <= 4; ++i)
    ASSERT_EQ(raise("pending " + std::to_string(i)), 1);
  ASSERT_EQ(alerting::TakeNextPendingRecord(), recordPath(env, 1)); // 1 delivered
  vlREG_WriteNumber(VLTR_ROOT_KEY, "StoredMsgNo", 1);
  alerting::alertState().listed = alerting::ListedEntries{}; // a new process

  ASSERT_EQ(raise("after the crash"), 1);
  ASSERT_EQ(raise("and one more"), 1);
  for (int i = 2; i <= 4; ++i)
    EXPECT_EQ(message(recordPath(env, i)), "pending " + std::to_string(i));
  EXPECT_EQ(message(recordPath(env, 5)), "after the crash");
  EXPECT_EQ(message(recordPath(env, 6)), "and one more");
  // Wrapped round past the pending 2 to 4: the delivered 1 is the one reused.
  ASSERT_EQ(raise("wraps"), 1);
  EXPECT_EQ(message(recordPath(env, 1)), "wraps");
}

// The list changes under the numbering's memory: lines removed by delivery
// free their numbers, a line added by another process (here written by
// hand) takes its number away at once.
TEST(LoneAlert, NumberingFollowsListChangesMadeElsewhere) {
  ServiceEnvironment env;
  vlREG_WriteNumber(VLTR_ROOT_KEY, "MaxStoredMsgs", 4);
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(raise("pending " + std::to_string(i)), 1);

  // Delivery removes 1 and 2 in one rewrite; 3 stays listed.
  std::vector<alerting::PendingDelivery> delivered = alerting::PeekPendingRecords(2);
  ASSERT_EQ(delivered.size(), 2u);
  ASSERT_TRUE(alerting::RemoveDeliveredRecords(delivered));
  // Another process lists record 4 (and a stray line) behind our back.
  test::writeFile(alerting::PendingListPath(),
                  test::readFile(alerting::PendingListPath()) + recordPath(env, 4) + "\n\n");
  test::writeFile(recordPath(env, 4), "[Default]\nMessage=queued elsewhere\n");

  ASSERT_EQ(raise("next"), 1);
  ASSERT_EQ(raise("after next"), 1);
  EXPECT_EQ(message(recordPath(env, 4)), "queued elsewhere");
  EXPECT_EQ(message(recordPath(env, 3)), "pending 3");
  EXPECT_EQ(message(recordPath(env, 1)), "next");
  EXPECT_EQ(message(recordPath(env, 2)), "after next");
  EXPECT_EQ(alerting::ReadPendingRecords(),
            (std::vector<std::string>{recordPath(env, 3), recordPath(env, 4), recordPath(env, 1),
                                      recordPath(env, 2)}));

  // The list deleted by hand: every number is free again.
  ASSERT_EQ(unlink(alerting::PendingListPath().c_str()), 0);
  ASSERT_EQ(raise("list gone"), 1);
  EXPECT_EQ(message(recordPath(env, 3)), "list gone");
}

} // namespace
