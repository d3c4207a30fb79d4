// Feeds arbitrary bytes to every table command of every edition as a record read back from
// the scale, then turns the object made back into a data record and a key record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/command.h"
#include "plugin/edition.h"
#include "vxhost/host_calls.h"
#include "vxhost/logger.h"
#include "vxhost/object.h"
#include "vxhost/objects/core.h"

namespace {

struct Commands {
  std::vector<CVXCommandExecutor*> all;
  CVXWeighnetScale scale;
  CVXObjectCommand task;
  Commands() {
    for (auto edition : {vxn27::Edition::Standard, vxn27::Edition::Brisken, vxn27::Edition::Norvale})
      vxn27::AppendEditionCommands(edition, all);
    task.Control(EControl_Write);
    for (CVXCommandExecutor* command : all) {
      command->Scale(&scale);
      command->Command(&task);
    }
  }
  ~Commands() {
    for (CVXCommandExecutor*& command : all) CVXCommandExecutor::FreeInstance(&command);
  }
};

}  // namespace

// The plug-in's log lines about refused input would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CVXLogger::SetMaxLevel(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Commands commands;
  std::vector<unsigned char> bytes(data, data + size);
  int length = static_cast<int>(size);
  for (CVXCommandExecutor* command : commands.all) {
    void* read[] = {bytes.data(), &length};
    const vxhost::Answer out = vxhost::SendCallback(*command, vxhost::kConvertRecord, read, 2);
    if (!out || out->nOutParamCount != 1 || out->pOutParam == nullptr) continue;
    std::unique_ptr<CVXObject> object(static_cast<CVXObject*>(out->pOutParam));
    for (int control : {1, 3}) {
      void* write[] = {object.get(), &control};
      vxhost::FreePair(vxhost::SendCallback(*command, vxhost::kConvertObject, write, 2).get(), true);
    }
  }
  return 0;
}
