// The store's services end on the operator's request to stop as on a service manager's:
// SIGINT here (SIGTERM takes the same handler), Ctrl-C on Windows (Ctrl-Break and the
// console's closing take the same handler there). Each ends with its counts and status 0.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/scratch_folder.h"
#include "support/n27_run.h"

namespace vxtest {
namespace {

struct ServiceCase {
  const char* name;
  std::vector<std::string> options;  // after the subcommand; {} is the scratch folder
  const char* ready;                 // what it writes once it listens
  const char* counts;                // the start of its last line
};

TEST(ServiceStop, ListenAndServeEndOnTheRequestToStopWithTheirCounts) {
  const ServiceCase cases[] = {
      {"listen", {"--udp", "127.0.0.1:0", "--db", "{}/tickets.db"}, "n27 listen: listening on", "{\"datagrams\":0,"},
      {"serve", {"--config", "{}/store.toml"}, "n27 serve: 1 scales", "{\"sync\":"},
  };
  for (const ServiceCase& c : cases) {
    ScratchFolder scratch;
    std::ofstream(scratch.Path() / "store.toml", std::ios::binary)
        << "[store]\nid = \"0042\"\ndatabase = \"store.db\"\n\n[intake]\naddress = \"127.0.0.1:0\"\n\n"
           "[[scale]]\nname = \"deli-1\"\naddress = \"127.0.0.1:1\"\nDeviceID = \"1\"\n";
    std::vector<std::string> args = {c.name};
    for (std::string option : c.options) {
      if (option.starts_with("{}")) option = scratch / option.substr(3);
      args.push_back(option);
    }
    const auto listening = [&](const std::string& written) { return written.find(c.ready) != std::string::npos; };
    const N27Result run = InterruptedN27(args, listening);
    EXPECT_EQ(0, run.status) << c.name << ": " << run.out;
    const size_t end = run.out.find_last_not_of('\n');
    const size_t lastLine = end == std::string::npos ? 0 : run.out.rfind('\n', end) + 1;  // npos + 1 is 0: the first line
    EXPECT_TRUE(std::string_view(run.out).substr(lastLine).starts_with(c.counts)) << c.name << ": " << run.out;
  }
}

}  // namespace
}  // namespace vxtest
