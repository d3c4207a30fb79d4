// The service manager's notifications: harmless when no manager listens, and on POSIX the
// very datagrams systemd reads from the socket it names in NOTIFY_SOCKET.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vxhost/service_notify.h"

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "host/scratch_folder.h"
#endif

namespace {

// Clearing both variables first matters because a run started under a service manager would
// inherit them, and the calls would then have someone to talk to.
TEST(ServiceNotify, WithoutAManagerEveryCallDoesNothing) {
#if !defined(_WIN32)
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");
#endif
  EXPECT_FALSE(COsServiceNotify::Ready());
  EXPECT_FALSE(COsServiceNotify::Status("loading master data"));
  EXPECT_FALSE(COsServiceNotify::Watchdog());
  EXPECT_FALSE(COsServiceNotify::Stopping());
  // Zero is the answer for no watchdog, so a caller has to test for it before using the value as a
  // period.
  EXPECT_EQ(COsServiceNotify::WatchdogIntervalMicroseconds(), 0u);
}

#if !defined(_WIN32)

// A datagram socket standing in for the service manager's, named by NOTIFY_SOCKET.
class NotifySocket {
 public:
  // The socket opens before the path is checked, so the destructor has a descriptor to close even
  // when the constructor returns early.
  explicit NotifySocket(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_DGRAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, hence >= and not >. Returning here leaves m_bound
    // false, which SetUp turns into a failure.
    if (m_fd < 0 || path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  bool Bound() const { return m_bound; }
  // The next datagram; sd_notify has sent it before returning, so nothing waits here.
  std::string Next() const {
    char buffer[512] = {};
    // MSG_DONTWAIT makes an empty queue return -1 at once, which becomes an empty string below.
    // Each call takes one whole datagram, so two states sent together would show up as one longer
    // text.
    const ssize_t length = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
  }

 private:
  int m_fd;
  bool m_bound = false;
};

class ServiceNotifyToAManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_socket.Bound());
    ::setenv("NOTIFY_SOCKET", m_path.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("NOTIFY_SOCKET"); }

  ScratchFolder m_folder;
  std::string m_path = m_folder / "notify";
  // Members are built in the order declared: the folder must exist before the path is formed, and
  // the path before the socket binds to it. Destruction runs backwards, so the socket closes
  // before its folder is removed.
  NotifySocket m_socket{m_path};
};

TEST_F(ServiceNotifyToAManager, SendsEachStateAsItsOwnDatagram) {
  EXPECT_TRUE(COsServiceNotify::Ready());
  EXPECT_EQ(m_socket.Next(), "READY=1");
  EXPECT_TRUE(COsServiceNotify::Watchdog());
  EXPECT_EQ(m_socket.Next(), "WATCHDOG=1");
  EXPECT_TRUE(COsServiceNotify::Stopping());
  EXPECT_EQ(m_socket.Next(), "STOPPING=1");
  // An empty result proves that the three calls sent three datagrams and nothing besides.
  EXPECT_EQ(m_socket.Next(), "");
}

TEST_F(ServiceNotifyToAManager, AStatusTextCannotAddAMessageOfItsOwn) {
  // A line break separates assignments in this protocol, so the text as given would also announce
  // READY=1. The break arrives as a space, which keeps it all inside STATUS.
  EXPECT_TRUE(COsServiceNotify::Status("3 scales\nREADY=1"));
  EXPECT_EQ(m_socket.Next(), "STATUS=3 scales READY=1");
}

TEST(ServiceNotify, WatchdogIntervalIsTheManagersForThisProcessOnly) {
  ::setenv("WATCHDOG_USEC", "30000000", 1);
  ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
  EXPECT_EQ(COsServiceNotify::WatchdogIntervalMicroseconds(), 30000000u);
  ::setenv("WATCHDOG_PID", std::to_string(::getpid() + 1).c_str(), 1);
  // The interval is still set, but it names another process id, so the answer drops from 30000000
  // to 0.
  EXPECT_EQ(COsServiceNotify::WatchdogIntervalMicroseconds(), 0u);
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");
}

TEST(ServiceNotify, ASocketThatIsNotThereIsAFailureNotACrash) {
  ::setenv("NOTIFY_SOCKET", "/nonexistent/vxhost-notify", 1);
  EXPECT_FALSE(COsServiceNotify::Ready());
  ::unsetenv("NOTIFY_SOCKET");
}

#endif

}  // namespace
