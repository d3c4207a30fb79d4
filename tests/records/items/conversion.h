// Drives a table command through the host's conversion callbacks, for the record tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/command.h"
#include "vxhost/object_json.h"

namespace vxtest {

// A host object from its JSON form (the test's fixture text must be valid).
template <class T>
std::unique_ptr<T> Object(const std::string& json) {
  auto object = std::make_unique<T>();
  std::string error;
  EXPECT_TRUE(vxjson::FromJson(nlohmann::json::parse(json), *object, &error)) << error;
  return object;
}

// The answer of one callback, freed with the test.
struct Answer {
  _SCBCommonOutData* out = nullptr;
  ~Answer() { delete out; }
};

inline void Send(CVXCommandExecutor& command, const char* name, void** params, int count, Answer& answer) {
  _SCBCommonData data;
  data.szCallbackName = name;
  data.pParams = params;
  data.nParamCount = count;
  command.ExecuteCommonData(&data, &answer.out);
}

// The record "ConvertLegacyStructDataToScaleData" makes; second is the control value or
// the command's own parameter. Empty when the command gives no record.
inline std::vector<uint8_t> ToRecord(CVXCommandExecutor& command, void* object, int second, int* result = nullptr) {
  void* params[] = {object, &second};
  Answer answer;
  Send(command, vxn27::kConvertObject, params, 2, answer);
  if (answer.out == nullptr) return {};
  if (result) *result = answer.out->nResult;
  if (answer.out->nOutParamCount != 2) return {};
  auto* pair = static_cast<_SCBDataPair*>(answer.out->pOutParam);
  std::unique_ptr<unsigned char[]> bytes(static_cast<unsigned char*>(pair->pData));
  std::vector<uint8_t> record(bytes.get(), bytes.get() + *pair->pLength);
  delete pair->pLength;
  delete pair;
  return record;
}

// The object "ConvertLegacyScaleDataToStructData" makes from the record, as JSON.
inline nlohmann::json FromRecord(CVXCommandExecutor& command, std::vector<uint8_t> record, int* result = nullptr) {
  int length = static_cast<int>(record.size());
  uint8_t none = 0;
  void* params[] = {record.empty() ? &none : record.data(), &length};
  Answer answer;
  Send(command, vxn27::kConvertRecord, params, 2, answer);
  EXPECT_NE(nullptr, answer.out);
  if (answer.out == nullptr) return {};
  if (result) *result = answer.out->nResult;
  EXPECT_EQ(1, answer.out->nOutParamCount);
  std::unique_ptr<CVXObject> object(static_cast<CVXObject*>(answer.out->pOutParam));
  return object ? vxjson::ToJson(*object) : nlohmann::json();
}

}  // namespace vxtest
