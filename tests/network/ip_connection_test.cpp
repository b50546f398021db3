// vlTRIP connections on real loopback sockets: connecting, serving,
// cancelling a blocked accept, client address texts and handle checks.
#include "network/vlTRIP.h"

#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using vltr::test::threadIsPolling;
using vltr::test::waitFor;

// Whole milliseconds since start on the steady clock, truncated; the tests use it only for upper
// bounds on how long a call took.
long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listening vlTRIP server on a free loopback port.
struct Listener {
  // Port 0 asks for any free port, and vlIP_LocalPort then reports the one chosen, so port must be
  // positive once listening succeeds.
  Listener() {
    EXPECT_EQ(vlIP_CreateServer(&handle, 0), VLIP_OK);
    EXPECT_EQ(vlIP_Listen(handle), VLIP_OK);
    port = vlIP_LocalPort(handle);
    EXPECT_GT(port, 0);
  }
  ~Listener() {
    // A test that closes the handle itself sets it to 0 so that this destructor does not
    // disconnect it a second time.
    if (handle != 0)
      vlIP_Disconnect(handle);
  }
  VLIPHANDLE handle = 0;
  int port = 0;
};

// True when the system has a usable IPv6 loopback address.
bool haveIPv6Loopback() {
  // Binding to ::1 on port 0 shows both that the family exists and that the loopback address is
  // configured; the socket is closed on either outcome and never listens.
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  bool usable = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return usable;
}

TEST(IpConnection, RoundTripBetweenClientAndServer) {
  Listener listener;
  VLIPHANDLE client = 0;
  ASSERT_EQ(vlIP_Connect(&client, "127.0.0.1", listener.port, 5), VLIP_OK);
  EXPECT_NE(client, 0);
  VLIPHANDLE served = 0;
  std::string address;
  ASSERT_EQ(vlIP_Accept(listener.handle, &served, &address, 1), VLIP_OK);
  // The served side reports the peer as a numeric address text, here the IPv4 loopback.
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_NE(served, client);

  ASSERT_EQ(vlIP_Send(client, "HELO relay.example\r\n", 1), VLIP_OK);
  std::string text;
  ASSERT_EQ(vlIP_ReceiveText(served, &text, 999, 5), VLIP_OK);
  EXPECT_EQ(text, "HELO relay.example\r\n");

  // Raw bytes, including a NUL, pass through unchanged.
  const char reply[] = {'2', '5', '0', '\0', 'o', 'k'};
  ASSERT_EQ(vlIP_SendBytes(served, reply, sizeof reply), VLIP_OK);
  char buffer[64] = {};
  std::size_t count = 0;
  // count tells how many bytes landed in buffer; both strings are built with explicit lengths so
  // the embedded NUL is compared too.
  ASSERT_EQ(vlIP_Receive(client, buffer, sizeof buffer, &count, 5), VLIP_OK);
  EXPECT_EQ(std::string(buffer, count), std::string(reply, sizeof reply));

  EXPECT_EQ(vlIP_Disconnect(client), VLIP_OK);
  EXPECT_EQ(vlIP_Disconnect(served), VLIP_OK);
}

TEST(IpConnection, ConnectsByHostName) {
  Listener listener;
  VLIPHANDLE client = 0;
  ASSERT_EQ(vlIP_Connect(&client, "localhost", listener.port, 5), VLIP_OK);
  VLIPHANDLE served = 0;
  std::string address;
  ASSERT_EQ(vlIP_Accept(listener.handle, &served, &address), VLIP_OK);
  // localhost may resolve to either family, so either loopback text is accepted, and the streamed
  // text shows which one it was.
  EXPECT_TRUE(address == "127.0.0.1" || address == "::1") << address;
  vlIP_Disconnect(client);
  vlIP_Disconnect(served);
}

TEST(IpConnection, ClientAddressTextPerFamily) {
  struct Case {
    const char *host;
    const char *expectedAddress;
    bool needsIPv6;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", false}, // an IPv4 peer on the dual-stack socket: unwrapped
      {"::1", "::1", true},
      {"::ffff:127.0.0.1", "127.0.0.1", true}, // mapped form used by the client itself
  };
  // Probed once before the loop; cases that need IPv6 are skipped one by one rather than failing.
  const bool ipv6 = haveIPv6Loopback();
  Listener listener;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    if (c.needsIPv6 && !ipv6)
      continue;
    VLIPHANDLE client = 0;
    ASSERT_EQ(vlIP_Connect(&client, c.host, listener.port, 5), VLIP_OK);
    VLIPHANDLE served = 0;
    // The preset text shows that accept replaces the caller's string instead of keeping or
    // extending it.
    std::string address = "left over";
    ASSERT_EQ(vlIP_Accept(listener.handle, &served, &address), VLIP_OK);
    EXPECT_EQ(address, c.expectedAddress);
    vlIP_Disconnect(client);
    vlIP_Disconnect(served);
  }
  // Skipping after the loop keeps the IPv4 result but marks the test as incomplete.
  if (!ipv6)
    GTEST_SKIP() << "no IPv6 loopback here: only the IPv4 case ran";
}

TEST(IpConnection, ConnectFailures) {
  // A port that is bound but not listening refuses connections.
  int reserved = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(reserved, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 takes a free port, and getsockname reads back which one; with no listen,
  // connects to it are refused.
  ASSERT_EQ(bind(reserved, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(reserved, reinterpret_cast<sockaddr *>(&address), &length), 0);
  const int closedPort = ntohs(address.sin_port);

  struct Case {
    std::string host;
    int port;
    int expected;
  };
  // Names under .invalid never resolve, including with mixed case and a trailing dot; the empty
  // host fails the same way; ports 0 and 70000 lie outside 1 to 65535. Errors come back as negated
  // errno values.
  const Case cases[] = {
      {"no-such-host.invalid", 80, VLIP_NO_HOST},
      {"Mail.Example.INVALID.", 25, VLIP_NO_HOST},
      {"", 80, VLIP_NO_HOST},
      {"127.0.0.1", closedPort, -ECONNREFUSED},
      {"127.0.0.1", 0, -EINVAL},
      {"127.0.0.1", 70000, -EINVAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
    // The nonzero preset proves that a failed connect writes 0 to the handle.
    VLIPHANDLE handle = 12345;
    auto start = Clock::now();
    EXPECT_EQ(vlIP_Connect(&handle, c.host, c.port, 5), c.expected);
    EXPECT_EQ(handle, 0);
    EXPECT_LT(millisecondsSince(start), 1000); // none of these waits for the time-out
  }
  // Closed only now so the port stays bound, and so refusing, for every case.
  close(reserved);
}

TEST(IpConnection, PortInUseIsRefused) {
  Listener first;
  VLIPHANDLE second = 0;
  // Creating the second server may itself fail; if it succeeds, the listen is what must report the
  // clash.
  int result = vlIP_CreateServer(&second, first.port);
  if (result == VLIP_OK) {
    // Both sockets may bind with address reuse; the listen must then fail.
    result = vlIP_Listen(second);
    vlIP_Disconnect(second);
  }
  EXPECT_EQ(result, -EADDRINUSE);

  // Another program's plain IPv4 listener on the same port.
  int other = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(other, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // A plain socket bound to any IPv4 address on a free port, then listening, independent of
  // vlTRIP.
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(listen(other, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr *>(&address), &length), 0);
  VLIPHANDLE third = 0;
  result = vlIP_CreateServer(&third, ntohs(address.sin_port));
  if (result == VLIP_OK) {
    result = vlIP_Listen(third);
    vlIP_Disconnect(third);
  }
  // Any failure passes here; no particular error code is required.
  EXPECT_NE(result, VLIP_OK);
  close(other);
}

TEST(IpConnection, ServerBoundToOneLocalAddress) {
  VLIPHANDLE server = 0;
  ASSERT_EQ(vlIP_CreateServer(&server, 0, 1, "127.0.0.1"), VLIP_OK);
  ASSERT_EQ(vlIP_Listen(server), VLIP_OK);
  VLIPHANDLE client = 0;
  ASSERT_EQ(vlIP_Connect(&client, "127.0.0.1", vlIP_LocalPort(server), 5), VLIP_OK);
  VLIPHANDLE served = 0;
  std::string address;
  EXPECT_EQ(vlIP_Accept(server, &served, &address), VLIP_OK);
  EXPECT_EQ(address, "127.0.0.1");
  vlIP_Disconnect(client);
  vlIP_Disconnect(served);
  vlIP_Disconnect(server);

  VLIPHANDLE unusable = 0;
  // An unparseable local address is refused at creation and leaves the handle at 0.
  EXPECT_NE(vlIP_CreateServer(&unusable, 0, 1, "not an address"), VLIP_OK);
  EXPECT_EQ(unusable, 0);
}

// What releases a thread blocked in vlIP_Accept, and what later accepts see.
TEST(IpConnection, BlockedAcceptIsReleased) {
  struct Case {
    const char *name;
    int (*release)(VLIPHANDLE);
  };
  const Case cases[] = {{"abort", vlIP_Abort}, {"disconnect", vlIP_Disconnect}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener;
    // Both are atomic because the acceptor thread writes them while the main thread reads; the
    // result preset shows whether the accept ever returned.
    std::atomic<pid_t> tid{0};
    std::atomic<int> result{12345};
    std::thread acceptor([&] {
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      VLIPHANDLE client = 0;
      std::string address;
      result = vlIP_Accept(listener.handle, &client, &address);
    });
    // SYS_gettid gives the kernel id that threadIsPolling checks; releasing only once the thread
    // is reported polling makes the test cover a truly blocked accept rather than one not yet
    // started.
    ASSERT_TRUE(waitFor([&] { return tid != 0 && threadIsPolling(tid); }));
    auto released = Clock::now();
    EXPECT_EQ(c.release(listener.handle), VLIP_OK);
    acceptor.join();
    EXPECT_EQ(result, VLIP_CANCELLED);
    // Measured from the release, so a cancelled accept that lingered until some time-out would
    // fail here.
    EXPECT_LT(millisecondsSince(released), 1000);
    // Comparing function pointers tells which case is running.
    if (c.release == vlIP_Abort) {
      // Cancelled stays cancelled, even with a client waiting.
      VLIPHANDLE client = 0;
      ASSERT_EQ(vlIP_Connect(&client, "127.0.0.1", listener.port, 5), VLIP_OK);
      VLIPHANDLE served = 0;
      std::string address;
      EXPECT_EQ(vlIP_Accept(listener.handle, &served, &address), VLIP_CANCELLED);
      vlIP_Disconnect(client);
    } else {
      // The disconnect already freed the handle, so the Listener destructor must not touch it.
      listener.handle = 0; // already closed
    }
  }
}

TEST(IpConnection, ClosedAndUnknownHandlesAreRefused) {
  Listener listener;
  VLIPHANDLE client = 0;
  ASSERT_EQ(vlIP_Connect(&client, "127.0.0.1", listener.port, 5), VLIP_OK);
  VLIPHANDLE served = 0;
  std::string address;
  ASSERT_EQ(vlIP_Accept(listener.handle, &served, &address), VLIP_OK);
  // From here the client number is stale and every operation in the table below must refuse it.
  ASSERT_EQ(vlIP_Disconnect(client), VLIP_OK);
  // A new connection after the close must not take over the old number.
  VLIPHANDLE next = 0;
  ASSERT_EQ(vlIP_Connect(&next, "127.0.0.1", listener.port, 5), VLIP_OK);
  // The new connection gets a different number, so the stale one cannot reach a live connection by
  // accident.
  EXPECT_NE(next, client);

  struct Case {
    const char *operation;
    int (*call)(VLIPHANDLE);
  };
  // Lambdas without captures convert to the same function pointer type as the plain API calls, so
  // one table holds both.
  const Case cases[] = {
      {"Disconnect", vlIP_Disconnect},
      {"Close", [](VLIPHANDLE h) { return vlIP_Close(h, 1); }},
      {"Send", [](VLIPHANDLE h) { return vlIP_Send(h, "x", 0); }},
      {"SendBytes", [](VLIPHANDLE h) { return vlIP_SendBytes(h, "x", 1); }},
      {"ReceiveText",
       [](VLIPHANDLE h) {
         std::string text;
         return vlIP_ReceiveText(h, &text, 999, 1);
       }},
      {"Receive",
       [](VLIPHANDLE h) {
         char buffer[8];
         std::size_t count = 0;
         return vlIP_Receive(h, buffer, sizeof buffer, &count, 1);
       }},
      {"SendFile", [](VLIPHANDLE h) { return vlIP_SendFile(h, "/etc/hostname", 1); }},
      {"EndResponse", vlIP_EndResponse},
      {"Listen", vlIP_Listen},
      {"Abort", vlIP_Abort},
      {"LocalPort", vlIP_LocalPort},
      {"Accept",
       [](VLIPHANDLE h) {
         VLIPHANDLE out = 0;
         std::string text;
         return vlIP_Accept(h, &out, &text);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.operation);
    // Each operation is tried with the closed handle, zero, a negative number and one never
    // issued.
    for (VLIPHANDLE stale : {client, 0, -3, 999999}) {
      auto start = Clock::now();
      EXPECT_EQ(c.call(stale), VLIP_BAD_HANDLE) << "handle " << stale;
      // A refusal must come at once, without waiting for any time-out passed to the call.
      EXPECT_LT(millisecondsSince(start), 500);
    }
  }
  // The live connections were not disturbed by any of it.
  EXPECT_EQ(vlIP_Send(next, "still here", 0), VLIP_OK);
  vlIP_Disconnect(next);
  // served was never closed by the table's calls on stale handles, so it is still open and is
  // disconnected here.
  vlIP_Disconnect(served);
}

} // namespace
