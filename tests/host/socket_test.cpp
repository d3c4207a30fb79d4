#include <gtest/gtest.h>

#include <memory>

#include "support/hex.h"
#include "vxhost/socket.h"
#include "vxhost/tcp.h"

namespace {

class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = COsTcpListener::Listen("127.0.0.1", 0, nullptr);
    ASSERT_TRUE(listener);
    ASSERT_EQ(0, socket.Connect("127.0.0.1", listener->Port(), 1000));
    peer = listener->Accept(1000);
    ASSERT_TRUE(peer);
  }
  void PeerSends(const std::vector<uint8_t>& bytes) { ASSERT_EQ(bytes.size(), peer->Send(bytes.data(), bytes.size(), 1000)); }
  // An empty result stands for any length of zero or less, so a test that needs the reason asks
  // GetSocketError afterwards. The buffer is copied out before owned releases it with delete[].
  std::vector<uint8_t> Receive(int timeoutMs = 1000) {
    unsigned char* reply = nullptr;
    const int length = socket.RecvData(&reply, timeoutMs);
    std::unique_ptr<unsigned char[]> owned(reply);
    return length > 0 ? std::vector<uint8_t>(reply, reply + length) : std::vector<uint8_t>{};
  }

  std::unique_ptr<COsTcpListener> listener;
  CVXSocket socket;
  std::unique_ptr<COsTcpStream> peer;
};

// Replies that arrive together are still taken one frame at a time.
TEST_F(SocketTest, ReceivesOneFramePerCall) {
  // One send of 22 bytes: 06, a frame whose second and third bytes, 14 00, give its whole length
  // of 20, and 15.
  PeerSends(vxtest::Hex("06 02 14 00 05 01 00 02 00 ee 00 05 00 00 00 00 00 ab cd 12 34 15"));
  EXPECT_EQ("06", vxtest::ToHex(Receive()));
  EXPECT_EQ("02 14 00 05 01 00 02 00 ee 00 05 00 00 00 00 00 ab cd 12 34", vxtest::ToHex(Receive()));
  EXPECT_EQ("15", vxtest::ToHex(Receive()));  // a stray byte is handed on for the check to refuse
  const std::vector<uint8_t> request = vxtest::Hex("02 12 00 05");
  EXPECT_EQ(4, socket.SendData(request.data(), 4, 1000));
  std::vector<uint8_t> arrived(4);
  EXPECT_EQ(4u, peer->Receive(arrived.data(), 4, 1000));
  EXPECT_EQ(request, arrived);
}

TEST_F(SocketTest, FailuresTellWhetherPartOfAFrameCrossed) {
  EXPECT_TRUE(Receive(50).empty());
  EXPECT_EQ(ESocketError_Timeout, socket.GetSocketError());
  EXPECT_FALSE(socket.Transmit());

  PeerSends(vxtest::Hex("02 20 00 05 01 00"));  // announces 32 bytes, sends 6
  peer->Close();
  EXPECT_TRUE(Receive().empty());
  EXPECT_EQ(ESocketError_Closed, socket.GetSocketError());
  EXPECT_TRUE(socket.Transmit());

  socket.ShutDown();
  const uint8_t byte = 6;
  EXPECT_LE(socket.SendData(&byte, 1, 100), 0);
  EXPECT_EQ(ESocketError_Closed, socket.GetSocketError());
}

// A wait that ran out leaves the connection as it was: what the peer sends afterwards is
// read whole, and a later wait is bounded by its own time-out again.
TEST_F(SocketTest, AReceiveThatTimedOutLeavesTheStreamUsable) {
  for (const int timeoutMs : {30, 0}) {
    EXPECT_TRUE(Receive(timeoutMs).empty());
    EXPECT_EQ(ESocketError_Timeout, socket.GetSocketError());
  }
  PeerSends(vxtest::Hex("02 14 00 05 01 00 02 00 ee 00 05 00 00 00 00 00 ab cd 12 34"));
  EXPECT_EQ("02 14 00 05 01 00 02 00 ee 00 05 00 00 00 00 00 ab cd 12 34", vxtest::ToHex(Receive()));
  EXPECT_TRUE(Receive(30).empty());
  EXPECT_EQ(ESocketError_Timeout, socket.GetSocketError());
}

// A peer that reads nothing fills the connection; the send then gives up at its time-out
// instead of blocking.
TEST_F(SocketTest, ASendThePeerDoesNotTakeEndsAtItsTimeOut) {
  const std::vector<unsigned char> bulk(64 * 1024 * 1024);
  const size_t sent = peer->Send(bulk.data(), bulk.size(), 100);
  EXPECT_LT(sent, bulk.size());
  EXPECT_EQ(ESocketError_Timeout, peer->Error());
}

TEST(Socket, ConnectToAClosedPortIsRefused) {
  int port = 0;
  {
    // The probe leaves scope before the connect, which leaves a port number that was just free and
    // has no listener.
    auto probe = COsTcpListener::Listen("127.0.0.1", 0, nullptr);
    ASSERT_TRUE(probe);
    port = probe->Port();
  }
  CVXSocket socket;
  EXPECT_LT(socket.Connect("127.0.0.1", port, 1000), 0);
  EXPECT_EQ(ESocketError_Refused, socket.GetSocketError());
}

}  // namespace
