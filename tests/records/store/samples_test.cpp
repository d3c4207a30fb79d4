// The sample files of the store, staff and customer tables convert, and read back where the
// scale's record carries what the host object holds.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "driver/plugin.h"
#include "support/hex.h"
#include "support/table_calls.h"
#include "vxhost/host_calls.h"
#include "vxhost/object_json.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/store.h"

using namespace vxtest;

namespace {

nlohmann::json LoadSamples(const char* name) {
  std::ifstream file(std::string(VX_SAMPLES_DIR) + "/" + name);
  EXPECT_TRUE(file) << "missing sample " << name;
  return file ? nlohmann::json::parse(file) : nlohmann::json::array();
}

// The edition's table commands as the plug-in's exports hand them to the host.
class EditionCommands {
 public:
  explicit EditionCommands(const char* edition) : m_plugin(VX_PLUGIN_PATH), m_executor(m_plugin, m_plugin.LoadTD(edition)) {
    m_commands = vxhost::CommandList(*m_executor.get());
  }
  CVXCommandExecutor* Table(const char* name) const {
    if (m_commands == nullptr) return nullptr;
    for (CVXCommandExecutor* command : *m_commands)
      if (std::string(command->TableName()) == name) return command;
    return nullptr;
  }

 private:
  n27::Plugin m_plugin;
  n27::ExecutorHandle m_executor;
  const std::vector<CVXCommandExecutor*>* m_commands = nullptr;
};

struct SampleTable {
  const char* table;
  size_t recordSize;
  bool readsBack;
  std::vector<std::string> notCarried;  // sample keys the edition's record has no room for
};

// Each sample object converts to a full record; where the scale's record is read back, the
// object read back holds the sample's values (and may add fields the record sets itself).
template <class Object>
void CheckSamples(const EditionCommands& edition, const SampleTable& table) {
  SCOPED_TRACE(table.table);
  CVXCommandExecutor* command = edition.Table(table.table);
  ASSERT_NE(nullptr, command);
  auto task = Make<CVXObjectCommand>();
  task->Control(EControl_Write);  // heading and footer texts travel only when the task writes
  command->Command(task.get());
  const nlohmann::json samples = LoadSamples((std::string(table.table) + ".json").c_str());
  EXPECT_FALSE(samples.empty());
  for (nlohmann::json sample : samples) {
    auto object = Make<Object>();
    std::string error;
    ASSERT_TRUE(vxjson::FromJson(sample, *object, &error)) << error;
    const Made made = Encode(*command, object.get(), EControl_Write);
    ASSERT_EQ(table.recordSize, made.bytes.size());
    if (!table.readsBack) continue;
    auto read = Decode<Object>(*command, made.bytes);
    ASSERT_TRUE(read);
    nlohmann::json back = vxjson::ToJson(*read);
    for (auto it = back.begin(); it != back.end();) it = sample.contains(it.key()) ? std::next(it) : back.erase(it);
    for (const std::string& key : table.notCarried) sample.erase(key);
    EXPECT_EQ(sample, back);
  }
  command->Command(nullptr);
}

TEST(StoreSamples, EverySampleConvertsAndReadsBackThroughThePlugin) {
  const EditionCommands standard(nullptr);
  CheckSamples<CVXObjectHeadingFoot>(standard, {"HeadingFoot", 140, true, {}});
  CheckSamples<CVXObjectRunningMessage>(standard, {"RunningMessage", 100, true, {}});
  CheckSamples<CVXObjectStoreInfo>(standard, {"StoreInfo", 72, true, {}});
  CheckSamples<CVXObjectDelivery>(standard, {"Delivery", 28, true, {}});
  CheckSamples<CVXObjectUser>(standard, {"User", 22, true, {"Password"}});
  CheckSamples<CVXObjectVIPInfo>(standard, {"VIPInfo", 114, false, {}});
  const EditionCommands brisken("Brisken");
  CheckSamples<CVXObjectUser>(brisken, {"User", 28, true, {}});
}

}  // namespace
