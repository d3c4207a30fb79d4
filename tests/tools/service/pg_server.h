// A PostgreSQL server of the tests' own: made with initdb in a scratch folder, listening on a
// unix socket there (no TCP) under a free port number, logins by password (scram) from a
// passfile, as an unprivileged user (the postgres system user when the tests run as root).
// One server for the whole test binary, started by the first test that needs one (so that
// the binary's other tests start none); each test takes a database of its own.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "service/pg_connection.h"

namespace vxtest {

class PgServer : public ::testing::Environment {
 public:
  // The server, started on first use.
  static PgServer& Get() {
    static PgServer* const server = [] {
      auto* made = new PgServer;
      ::testing::AddGlobalTestEnvironment(made);  // stopped and removed when the tests end
      made->Begin();
      return made;
    }();
    return *server;
  }
  // Why there is no server (no PostgreSQL binaries found); empty when there is one.
  static std::string Missing() { return Get().m_missing; }

  void Begin() {
    for (const char* version : {"15", "16", "17", "14", "13"}) {
      const std::string bin = std::string("/usr/lib/postgresql/") + version + "/bin";
      if (std::filesystem::exists(bin + "/initdb") && std::filesystem::exists(bin + "/pg_ctl")) {
        m_bin = bin;
        break;
      }
    }
    if (m_bin.empty()) {
      m_missing = "no PostgreSQL server binaries (initdb, pg_ctl) under /usr/lib/postgresql/*/bin: apt-get install postgresql";
      return;
    }
    char folder[] = "/tmp/n27-pg-XXXXXX";
    m_folder = ::mkdtemp(folder);
    m_port = FreePort();
    ::chmod(m_folder.c_str(), 0755);
    std::ofstream(m_folder + "/pw") << kPassword << "\n";
    if (::geteuid() == 0) {
      const passwd* postgres = ::getpwnam("postgres");
      if (postgres == nullptr) {
        m_missing = "running as root, and there is no postgres system user to run the server as";
        return;
      }
      if (::chown(m_folder.c_str(), postgres->pw_uid, postgres->pw_gid) != 0 ||
          ::chown((m_folder + "/pw").c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
        m_missing = "cannot give the scratch folder to the postgres user";
        return;
      }
      m_asUser = "runuser -u postgres -- ";
    }
    if (Run(m_bin + "/initdb -D " + Data() + " -U n27 -A scram-sha-256 --pwfile=" + m_folder + "/pw -E UTF8 --locale=C >" +
            m_folder + "/initdb.log 2>&1") != 0) {
      m_missing = "initdb failed: see " + m_folder + "/initdb.log";
      return;
    }
    if (!Start()) {
      m_missing = "the test server did not start: see " + m_folder + "/server.log";
      return;
    }
    const std::string passfile = m_folder + "/passfile";
    std::ofstream(passfile) << "*:*:*:n27:" << kPassword << "\n";
    ::chmod(passfile.c_str(), 0600);
  }

  void TearDown() override {
    if (m_bin.empty() || m_folder.empty()) return;
    Run(m_bin + "/pg_ctl -D " + Data() + " -m immediate -w stop >/dev/null 2>&1");
    std::filesystem::remove_all(m_folder);
  }

  // A URL of the server's database `name`, its password from the passfile.
  std::string Url(const std::string& database) const {
    return "postgresql://n27@/" + database + "?host=" + m_folder + "&port=" + std::to_string(m_port) + "&passfile=" + m_folder +
           "/passfile";
  }
  std::string Folder() const { return m_folder; }
  int Port() const { return m_port; }

  // A fresh database for one test.
  std::string NewDatabase() {
    const std::string name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(++m_databases);
    n27::PgConnection admin(Url("postgres"));
    admin.Execute(("CREATE DATABASE " + name + " ENCODING 'UTF8'").c_str());
    return Url(name);
  }

  bool Start() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (Run(m_bin + "/pg_ctl -D " + Data() + " -w -t 60 -l " + m_folder + "/server.log -o \"-p " + std::to_string(m_port) +
              " -k " + m_folder + " -c listen_addresses='' -c max_connections=300 -c fsync=off\" start >/dev/null 2>&1") == 0)
        return true;
      // After a kill, the old server's processes may still be going away.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  void Stop() { Run(m_bin + "/pg_ctl -D " + Data() + " -m fast -w stop >/dev/null 2>&1"); }
  // The server's main process killed with SIGKILL, as a crash or the OOM killer would.
  void Kill() {
    std::ifstream pidFile(Data() + "/postmaster.pid");
    pid_t pid = 0;
    pidFile >> pid;
    if (pid > 0) ::kill(pid, SIGKILL);
    // Its backends notice and end; the next start waits for the shared memory to be free.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

 private:
  static constexpr const char* kPassword = "n27-test-only";
  std::string Data() const { return m_folder + "/data"; }
  int Run(const std::string& command) const { return std::system((m_asUser + command).c_str()); }
  static int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
  }

  std::string m_bin, m_folder, m_asUser, m_missing;
  int m_port = 0;
  int m_databases = 0;
};

// Skips a test when there is no server.
#define REQUIRE_PG_SERVER()                                                                    \
  do {                                                                                         \
    if (!::vxtest::PgServer::Missing().empty()) GTEST_SKIP() << ::vxtest::PgServer::Missing(); \
  } while (0)

}  // namespace vxtest
