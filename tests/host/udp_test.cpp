/*
 * Exchanges real datagrams over loopback to check that the UDP wrapper keeps datagram boundaries
 * and names the sender in a form that can be answered. Each socket binds to port 0 and its port is
 * read back, so no fixed number is needed. Replies go to the address the receive filled in, not to
 * one the test resolved, which ties receiving and sending together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vxhost/udp.h"

namespace {

// A datagram and its reply between two sockets of one family, as the intake service and a
// scale exchange them; the empty datagram is a datagram too.
TEST(UdpSocket, DatagramsGoBothWaysWithTheSenderNamed) {
  const struct {
    const char* address;
    const char* text;  // the sender as IPPoint shows it, before the port
  } families[] = {{"127.0.0.1", "127.0.0.1:"}, {"::1", "[::1]:"}};
  for (const auto& family : families) {
    std::string error;
    auto service = COsUdpSocket::Bind(family.address, 0, &error);
    auto scale = COsUdpSocket::Bind(family.address, 0, &error);
    ASSERT_TRUE(service && scale) << family.address << ": " << error;
    COsUdpPeer target;
    ASSERT_TRUE(COsUdpPeer::Resolve(family.address, service->Port(), &target, &error)) << error;
    std::vector<uint8_t> received;
    COsUdpPeer sender;
    // Nothing has been sent yet, so a zero timeout must return false at once. This sets "no
    // datagram" apart from the empty datagram below, for which Receive returns true.
    EXPECT_FALSE(service->Receive(&received, &sender, 0));
    for (const std::vector<uint8_t>& datagram : {std::vector<uint8_t>{}, std::vector<uint8_t>{2, 0, 6}}) {
      ASSERT_TRUE(scale->Send(datagram.data(), datagram.size(), target, &error)) << error;
      ASSERT_TRUE(service->Receive(&received, &sender, 2000)) << family.address;
      EXPECT_EQ(datagram, received);
      EXPECT_EQ(family.text + std::to_string(scale->Port()), sender.Text());
    }
    const uint8_t reply[] = {6};
    ASSERT_TRUE(service->Send(reply, sizeof reply, sender, &error)) << error;
    ASSERT_TRUE(scale->Receive(&received, &sender, 2000));
    EXPECT_EQ(std::vector<uint8_t>{6}, received);
    // The second receive overwrote sender with the service's address, so it must now equal the
    // target the scale first sent to.
    EXPECT_EQ(target, sender);
  }
}

TEST(UdpSocket, AnIpv4SenderReachingADualStackSocketIsItsIpv4Address) {
  std::string error;
  auto service = COsUdpSocket::Bind("::", 0, &error);
  auto scale = COsUdpSocket::Bind("127.0.0.1", 0, &error);
  ASSERT_TRUE(service && scale) << error;
  COsUdpPeer target;
  ASSERT_TRUE(COsUdpPeer::Resolve("127.0.0.1", service->Port(), &target, &error)) << error;
  const uint8_t datagram[] = {2};
  ASSERT_TRUE(scale->Send(datagram, sizeof datagram, target, &error)) << error;
  std::vector<uint8_t> received;
  COsUdpPeer sender;
  ASSERT_TRUE(service->Receive(&received, &sender, 2000));
  EXPECT_FALSE(sender.ipv6);
  EXPECT_EQ("127.0.0.1:" + std::to_string(scale->Port()), sender.Text());
  // The plain IPv4 form must also work as a destination on the socket bound to ::, or the service
  // could not answer such a scale.
  ASSERT_TRUE(service->Send(datagram, sizeof datagram, sender, &error)) << error;
  EXPECT_TRUE(scale->Receive(&received, &sender, 2000));
}

TEST(UdpSocket, BindRefusalsSayWhy) {
  std::string error;
  EXPECT_EQ(nullptr, COsUdpSocket::Bind("127.0.0.1", 70000, &error));
  EXPECT_EQ("no address or a port outside 0..65535", error);
  EXPECT_EQ(nullptr, COsUdpSocket::Bind("no.such.host.invalid", 0, &error));
  // Position 0 means the message starts with this text; whatever follows it is left open.
  EXPECT_EQ(0u, error.find("cannot resolve no.such.host.invalid")) << error;
}

}  // namespace
