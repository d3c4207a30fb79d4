// Drives a table command through its callbacks as the host sends them, and takes over what
// the answers hand out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/command.h"
#include "vxhost/callbacks.h"
#include "vxhost/host_calls.h"
#include "vxhost/object_json.h"
#include "vxhost/settings.h"

namespace vxtest {

// Sends a named callback; the answer is null when the command did not answer the name.
inline vxhost::Answer Send(CVXCommandExecutor& command, const char* name, void** params, int count) {
  return vxhost::SendCallback(command, name, params, count);
}

// Callbacks whose parameter field points straight at their one argument.
inline vxhost::Answer SendDirect(CVXCommandExecutor& command, const char* name, void* param) {
  return Send(command, name, static_cast<void**>(param), 0);
}

// What a record-making callback answered, with the record it handed out.
struct Made {
  bool answered = false;
  bool handled = false;
  int result = 0;
  std::vector<uint8_t> bytes;  // empty when it handed out none
};

// Takes the record of a data and length answer and frees the pair.
inline Made TakeRecord(vxhost::Answer answer) {
  Made made;
  if (!answer) return made;
  made.answered = true;
  made.handled = answer->bHandled;
  made.result = answer->nResult;
  if (answer->nOutParamCount == 2 && answer->pOutParam != nullptr) {
    const auto* pair = static_cast<const _SCBDataPair*>(answer->pOutParam);
    const auto* data = static_cast<const unsigned char*>(pair->pData);
    if (data != nullptr) made.bytes.assign(data, data + *pair->pLength);
  }
  vxhost::FreePair(answer.get(), true);
  return made;
}

// "ConvertLegacyStructDataToScaleData" for one object; second is the control value or the
// command's own parameter.
inline Made Encode(CVXCommandExecutor& command, void* object, int second) {
  void* params[] = {object, &second};
  return TakeRecord(Send(command, vxhost::kConvertObject, params, 2));
}

// "ConvertLegacyDefaultDataToScaleData".
inline Made Default(CVXCommandExecutor& command, int control) {
  return TakeRecord(SendDirect(command, vxhost::kConvertDefault, &control));
}

// Host objects, freed with the host's FreeInstance.
template <class T>
struct FreeObject {
  void operator()(T* object) const { T::FreeInstance(&object); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeObject<T>>;

template <class T>
Owned<T> Make() {
  return Owned<T>(T::CreateInstance(nullptr));
}

// A host object from its JSON form (the test's fixture text must be valid).
template <class T>
Owned<T> Object(const std::string& json) {
  Owned<T> object = Make<T>();
  std::string error;
  EXPECT_TRUE(vxjson::FromJson(nlohmann::json::parse(json), *object, &error)) << error;
  return object;
}

// "ConvertLegacyScaleDataToStructData"; the answer, or null when the command did not answer.
// An empty record still comes in a buffer of its own, as the host's always does.
inline vxhost::Answer SendRecord(CVXCommandExecutor& command, std::vector<uint8_t>& bytes) {
  static uint8_t none = 0;
  int length = static_cast<int>(bytes.size());
  void* params[] = {bytes.empty() ? &none : bytes.data(), &length};
  return Send(command, vxhost::kConvertRecord, params, 2);
}

// The object made of a record, null when none was made; result receives the callback's
// result (0 when it was not answered).
template <class T>
Owned<T> Decode(CVXCommandExecutor& command, std::vector<uint8_t> bytes, int* result = nullptr) {
  const vxhost::Answer answer = SendRecord(command, bytes);
  if (result != nullptr) *result = answer ? answer->nResult : 0;
  if (!answer || answer->nOutParamCount != 1) return nullptr;
  return Owned<T>(static_cast<T*>(answer->pOutParam));
}

// The object made of a record, as JSON; the command must answer with one object.
inline nlohmann::json DecodeJson(CVXCommandExecutor& command, std::vector<uint8_t> bytes, int* result = nullptr) {
  const vxhost::Answer answer = SendRecord(command, bytes);
  EXPECT_NE(nullptr, answer);
  if (!answer) return {};
  if (result != nullptr) *result = answer->nResult;
  EXPECT_EQ(1, answer->nOutParamCount);
  const std::unique_ptr<CVXObject> object(static_cast<CVXObject*>(answer->pOutParam));
  return object ? vxjson::ToJson(*object) : nlohmann::json();
}

// A host text for comparing: null shows as "<null>".
inline std::string Text(const char* text) { return text ? text : "<null>"; }

// Sets the host's system charset for the commands built while it lives (each command takes
// its copy when built).
class CharsetScope {
 public:
  explicit CharsetScope(const char* charset) : m_saved(CGeneralSettings::GetInstance()->SysCharset()) {
    CGeneralSettings::GetInstance()->SysCharset(charset);
  }
  ~CharsetScope() { CGeneralSettings::GetInstance()->SysCharset(m_saved.c_str()); }
  CharsetScope(const CharsetScope&) = delete;
  CharsetScope& operator=(const CharsetScope&) = delete;

 private:
  std::string m_saved;
};

}  // namespace vxtest
