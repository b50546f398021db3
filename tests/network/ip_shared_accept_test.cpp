// Accepting on one listening handle from several threads, timed accepts,
// the caller's wake descriptor, and accepts deferred until a client speaks.
#include "network/vlTRIP.h"

#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vltr::test::waitFor;

struct Listener {
  Listener() {
    EXPECT_EQ(vlIP_CreateServer(&handle, 0, 1, "127.0.0.1"), VLIP_OK);
    EXPECT_EQ(vlIP_Listen(handle), VLIP_OK);
    port = vlIP_LocalPort(handle);
  }
  ~Listener() { vlIP_Disconnect(handle); }
  VLIPHANDLE handle = 0;
  int port = 0;
};

// Each connection reaches exactly one of the waiting threads, and an abort
// releases every thread still waiting.
TEST(IpSharedAccept, ConnectionsAreSharedAndAbortReleasesAll) {
  Listener listener;
  constexpr int kWaiters = 3;
  std::vector<int> results(kWaiters, 12345);
  std::vector<VLIPHANDLE> accepted(kWaiters, 0);
  std::atomic<int> done{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&, i] {
      std::string address;
      results[i] = vlIP_AcceptShared(listener.handle, &accepted[i], &address, 20000, -1);
      ++done;
    });
  VLIPHANDLE clients[2] = {};
  for (VLIPHANDLE &client : clients)
    ASSERT_EQ(vlIP_Connect(&client, "127.0.0.1", listener.port, 5), VLIP_OK);
  ASSERT_TRUE(waitFor([&] { return done == 2; }));
  auto aborted = Clock::now();
  ASSERT_EQ(vlIP_Abort(listener.handle), VLIP_OK);
  for (std::thread &waiter : waiters)
    waiter.join();
  EXPECT_LT(Clock::now() - aborted, std::chrono::seconds(2));
  std::multiset<int> outcomes(results.begin(), results.end());
  EXPECT_EQ(outcomes.count(VLIP_OK), 2u);
  EXPECT_EQ(outcomes.count(VLIP_CANCELLED), 1u);
  std::set<VLIPHANDLE> handles;
  for (int i = 0; i < kWaiters; ++i)
    if (results[i] == VLIP_OK)
      handles.insert(accepted[i]);
    else
      EXPECT_EQ(accepted[i], 0);
  EXPECT_EQ(handles.size(), 2u) << "one connection went to two threads";
  for (VLIPHANDLE handle : handles)
    vlIP_Disconnect(handle);
  for (VLIPHANDLE client : clients)
    vlIP_Disconnect(client);
}

// A wait ends with its time, or with the caller's descriptor, without a
// connection; the descriptor's event is left for the caller to take.
TEST(IpSharedAccept, TimeOutAndWakeDescriptor) {
  Listener listener;
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
  ASSERT_GE(wake, 0);
  VLIPHANDLE client = 12345;
  std::string address;
  auto start = Clock::now();
  EXPECT_EQ(vlIP_AcceptShared(listener.handle, &client, &address, 100, wake), VLIP_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(client, 0);
  EXPECT_EQ(vlIP_AcceptWithin(listener.handle, &client, &address, 50), VLIP_TIMEOUT);

  std::atomic<int> result{12345};
  std::thread waiter([&] {
    VLIPHANDLE none = 0;
    std::string text;
    result = vlIP_AcceptShared(listener.handle, &none, &text, 20000, wake);
  });
  std::uint64_t one = 1;
  ASSERT_EQ(write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  waiter.join();
  EXPECT_EQ(result, VLIP_WOKEN);
  std::uint64_t count = 0;
  EXPECT_EQ(read(wake, &count, sizeof count), static_cast<ssize_t>(sizeof count));
  close(wake);
  EXPECT_EQ(vlIP_AcceptShared(0, &client, &address, 10, -1), VLIP_BAD_HANDLE);
}

// With the accept deferred, a client that has sent nothing is not accepted;
// once it sends, it is, with its bytes waiting.
TEST(IpSharedAccept, DeferredAcceptWaitsForTheFirstBytes) {
  Listener listener;
  ASSERT_EQ(vlIP_DeferAccept(listener.handle, 5), VLIP_OK);
  VLIPHANDLE client = 0;
  ASSERT_EQ(vlIP_Connect(&client, "127.0.0.1", listener.port, 5), VLIP_OK);
  VLIPHANDLE served = 0;
  std::string address;
  EXPECT_EQ(vlIP_AcceptWithin(listener.handle, &served, &address, 300), VLIP_TIMEOUT);
  ASSERT_EQ(vlIP_Send(client, "GET"), VLIP_OK);
  ASSERT_EQ(vlIP_AcceptWithin(listener.handle, &served, &address, 5000), VLIP_OK);
  char buffer[8] = {};
  std::size_t count = 0;
  EXPECT_EQ(vlIP_Receive(served, buffer, sizeof buffer, &count, 0), VLIP_OK);
  EXPECT_EQ(std::string(buffer, count), "GET");
  vlIP_Disconnect(served);
  vlIP_Disconnect(client);
}

} // namespace
