// Feeds arbitrary bytes to every table command of every edition as a record read back from
// the scale, then turns the object made back into a data record and a key record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/command.h"
#include "frame/edition.h"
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

_SCBCommonOutData* Send(CVXCommandExecutor* command, const char* name, void** params, int count) {
  _SCBCommonData data;
  data.szCallbackName = name;
  data.pParams = params;
  data.nParamCount = count;
  _SCBCommonOutData* out = nullptr;
  command->ExecuteCommonData(&data, &out);
  return out;
}

void FreePair(_SCBCommonOutData* out) {
  if (out == nullptr || out->nOutParamCount != 2 || out->pOutParam == nullptr) return;
  auto* pair = static_cast<_SCBDataPair*>(out->pOutParam);
  delete[] static_cast<unsigned char*>(pair->pData);
  delete pair->pLength;
  delete pair;
}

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
    std::unique_ptr<_SCBCommonOutData> out(Send(command, vxn27::kConvertRecord, read, 2));
    if (!out || out->nOutParamCount != 1 || out->pOutParam == nullptr) continue;
    std::unique_ptr<CVXObject> object(static_cast<CVXObject*>(out->pOutParam));
    for (int control : {1, 3}) {
      void* write[] = {object.get(), &control};
      std::unique_ptr<_SCBCommonOutData> written(Send(command, vxn27::kConvertObject, write, 2));
      FreePair(written.get());
    }
  }
  return 0;
}
