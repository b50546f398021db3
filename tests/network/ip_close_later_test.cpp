// Closing in the background: the caller goes on at once, the peer gets the
// whole reply and its end, and the descriptor goes when the peer closes or
// when the wait is over.
#include "network/vlTRIP.h"

#include "tests/support/test_support.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;
using vltr::test::waitFor;

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST(IpCloseLater, PeerGetsTheReplyAndTheDescriptorGoesWithItsClose) {
  VLIPHANDLE listening = 0;
  ASSERT_EQ(vlIP_CreateServer(&listening, 0, 1, "127.0.0.1"), VLIP_OK);
  ASSERT_EQ(vlIP_Listen(listening), VLIP_OK);
  const int port = vlIP_LocalPort(listening);
  // The closing thread's own two descriptors are made at its first use.
  const std::size_t unused = openDescriptors();
  {
    VLIPHANDLE client = 0, served = 0;
    std::string address;
    ASSERT_EQ(vlIP_Connect(&client, "127.0.0.1", port, 5), VLIP_OK);
    ASSERT_EQ(vlIP_Accept(listening, &served, &address), VLIP_OK);
    EXPECT_EQ(vlIP_CloseLater(served, 1), VLIP_OK);
    vlIP_Disconnect(client);
  }
  ASSERT_TRUE(waitFor([&] { return openDescriptors() == unused + 2; }, std::chrono::seconds(3)));
  struct Case {
    const char *name;
    bool peerCloses;
  } cases[] = {{"peer closes", true}, {"peer stays silent", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = openDescriptors();
    VLIPHANDLE client = 0, served = 0;
    std::string address;
    ASSERT_EQ(vlIP_Connect(&client, "127.0.0.1", port, 5), VLIP_OK);
    ASSERT_EQ(vlIP_Accept(listening, &served, &address), VLIP_OK);
    ASSERT_EQ(vlIP_SetOutputBuffer(served, 1024), VLIP_OK);
    ASSERT_EQ(vlIP_Send(served, "the reply"), VLIP_OK); // held back until the close
    auto start = Clock::now();
    EXPECT_EQ(vlIP_CloseLater(served, 1), VLIP_OK);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(vlIP_Send(served, "x"), VLIP_BAD_HANDLE);
    std::string reply;
    for (;;) {
      std::string part;
      if (vlIP_ReceiveText(client, &part, 1000, 5) != VLIP_OK)
        break;
      reply += part;
    }
    EXPECT_EQ(reply, "the reply");
    EXPECT_EQ(openDescriptors(), before + 2) << "the server's side closed before its peer";
    if (c.peerCloses)
      vlIP_Disconnect(client);
    EXPECT_TRUE(waitFor([&] { return openDescriptors() <= before + (c.peerCloses ? 0 : 1); },
                        std::chrono::seconds(3)));
    if (!c.peerCloses)
      vlIP_Disconnect(client);
  }
  vlIP_Disconnect(listening);
}

} // namespace
