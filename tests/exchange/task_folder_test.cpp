// The task folders under the working folder: a task is one plain name, and no folder on
// the way to its files may be a link that leads out of the working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/errors.h"
#include "exchange/bram.h"
#include "exchange/exchange_fixture.h"

namespace vxtest {
namespace {

class TaskFolderTest : public ExchangeTest {
 protected:
  // A folder outside the working folder, linked in at `link`; false where links cannot be made.
  bool LinkOutside(const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_directories(link.parent_path(), error);
    std::filesystem::create_directory_symlink(outside.Path(), link, error);
    return !error;
  }
  ScratchFolder outside;
  CVXN27_Bram_STD command;
};

TEST_F(TaskFolderTest, LinkOnTheWayToTheTaskFilesIsRefused) {
  for (const char* link : {"Data/linked", "Data/r/Input", "Data/o/Output"}) {
    SCOPED_TRACE(link);
    if (!LinkOutside(link)) GTEST_SKIP() << "no symbolic links here";
    const std::string task = std::filesystem::path(link).parent_path() == "Data" ? "linked" : std::filesystem::path(link).parent_path().filename().string();
    try {
      n27::HostTask backup(command, task, Address());
      ADD_FAILURE() << "a task through the link " << link << " was made";
    } catch (const n27::InputError& error) {
      EXPECT_NE(std::string::npos, std::string(error.what()).find(std::string(link) + " is a symbolic link")) << error.what();
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
  }
}

TEST_F(TaskFolderTest, DataFolderThatIsALinkIsRefused) {
  if (!LinkOutside("Data")) GTEST_SKIP() << "no symbolic links here";
  EXPECT_THROW(n27::HostTask(command, "backup", Address()), n27::InputError);
  EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
}

}  // namespace
}  // namespace vxtest
