// Drives a table command through the host's conversion callbacks, as the host does, and
// takes over what the callbacks hand out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/command.h"
#include "support/hex.h"
#include "vxhost/callbacks.h"
#include "vxhost/host_calls.h"
#include "vxhost/settings.h"

namespace storetest {

// The answer of a record-making callback: its result and the record it handed out.
struct Made {
  int result = 0;
  bool handled = false;
  std::vector<uint8_t> bytes;
};

inline Made TakePair(_SCBCommonOutData* out) {
  Made made;
  if (out == nullptr) return made;
  made.result = out->nResult;
  made.handled = out->bHandled;
  if (out->nOutParamCount == 2) {
    const auto* pair = static_cast<const _SCBDataPair*>(out->pOutParam);
    const auto* data = static_cast<const unsigned char*>(pair->pData);
    made.bytes.assign(data, data + *pair->pLength);
  }
  vxhost::FreePair(out, true);
  delete out;
  return made;
}

// Sends a named callback; the out record, when the command answered, passes to the caller.
inline _SCBCommonOutData* Send(CVXCommandExecutor& command, const char* name, void** params, int count) {
  return vxhost::SendCallback(command, name, params, count).release();
}

// "ConvertLegacyStructDataToScaleData" for one object.
inline Made Encode(CVXCommandExecutor& command, void* object, int control) {
  void* params[] = {object, &control};
  return TakePair(Send(command, vxn27::kConvertObject, params, 2));
}

// "ConvertLegacyDefaultDataToScaleData": its parameter field points straight at the int.
inline Made Default(CVXCommandExecutor& command, int control) {
  return TakePair(Send(command, vxn27::kConvertDefault, reinterpret_cast<void**>(&control), 0));
}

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

// "ConvertLegacyScaleDataToStructData"; result receives the callback's result.
template <class T>
Owned<T> Decode(CVXCommandExecutor& command, std::vector<uint8_t> bytes, int* result = nullptr) {
  int length = static_cast<int>(bytes.size());
  void* params[] = {bytes.data(), &length};
  _SCBCommonOutData* out = Send(command, vxn27::kConvertRecord, params, 2);
  Owned<T> object;
  if (out != nullptr && out->nOutParamCount == 1) object.reset(static_cast<T*>(out->pOutParam));
  if (result != nullptr) *result = out ? out->nResult : 0;
  delete out;
  return object;
}

// hex followed by zero bytes up to size.
inline std::vector<uint8_t> Padded(const char* hex, size_t size) {
  std::vector<uint8_t> bytes = vxtest::Hex(hex);
  bytes.resize(size, 0);
  return bytes;
}

inline std::string Text(const char* text) { return text ? text : "<null>"; }

// Sets the host's system charset for the commands built while it lives.
class CharsetScope {
 public:
  explicit CharsetScope(const char* charset) : m_saved(CGeneralSettings::GetInstance()->SysCharset()) {
    CGeneralSettings::GetInstance()->SysCharset(charset);
  }
  ~CharsetScope() { CGeneralSettings::GetInstance()->SysCharset(m_saved.c_str()); }

 private:
  std::string m_saved;
};

}  // namespace storetest
