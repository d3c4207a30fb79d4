#include "exchange/password.h"

#include <memory>
#include <string>

#include "exchange/layouts.h"
#include "frame/record_io.h"
#include "vxhost/contract.h"
#include "vxhost/objects/exchange.h"
#include "vxhost/os.h"

namespace password = vxn27::password;

namespace {

struct TypeLayout {
  int tableCode;
  size_t recordSize;
};

// The table and record size of a password type; nothing for a type the scale lacks.
std::optional<TypeLayout> LayoutOf(int32_t type) {
  switch (static_cast<password::Kind>(type)) {
    case password::Kind::MarkedDigits: return TypeLayout{password::kMarkedDigitsTableCode, password::kMarkedDigitsSize};
    case password::Kind::Digits: return TypeLayout{password::kDigitsTableCode, password::kDigitsSize};
    case password::Kind::Number: return TypeLayout{password::kNumberTableCode, password::kNumberSize};
  }
  return std::nullopt;
}

// The password text as the scale's number: 0 when it is not one.
int32_t PasswordNumber(const char* text) {
  int32_t value = 0;
  COsConverter::StringToInt32(text, &value);
  return value;
}

// The number in decimal, left-aligned in six digit positions padded with '0'; a null
// password leaves the positions zero bytes.
void PutDigits(vxn27::RecordWriter& writer, const char* text) {
  if (text == nullptr) return;
  writer.Text(password::kDigits, password::kDigitsWidth, std::string(password::kDigitsWidth, password::kDigitPad));
  writer.Text(password::kDigits, password::kDigitsWidth, COsConverter::Int32ToString(PasswordNumber(text)));
}

}  // namespace

CVXN27_Password_STD::CVXN27_Password_STD() {
  Configure({.logName = "ScaleN27.CVXN27_Password_STD",
             .tableName = vxhost::kTablePassword,
             .commandNo = password::kDefaultTableCode,
             .recordSize = static_cast<uint32_t>(password::kMarkedDigitsSize),
             .maxRecordsPerPackage = 1,
             .flags = {4, 5}});
}

void CVXN27_Password_STD::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) {
  if (data != nullptr && out != nullptr && COsString::Compare(data->szCallbackName, vxhost::kDelete, true) == 0) {
    Answer(out, Delete());
    return;
  }
  CVXN27Command::ExecuteCommonData(data, out);
}

// Password records: type 2 (8 bytes) digits and two markers; type 5 (6 bytes) digits;
// type 6 (4 bytes) the number. The key record is the type's length of zero bytes.
int CVXN27_Password_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  if (object == nullptr || record == nullptr) return vxhost::kFailed;
  const auto* entry = static_cast<const CVXObjectPassword*>(object);
  const int32_t type = entry->Type();
  const std::optional<TypeLayout> layout = LayoutOf(type);
  if (!layout) return vxhost::kNotRepresentable;
  m_nCommandNo = layout->tableCode;
  vxn27::OwnedRecord made(layout->recordSize);
  if (control == EControl_Key) return made.Release(record);
  vxn27::RecordWriter& writer = made.writer();
  switch (static_cast<password::Kind>(type)) {
    case password::Kind::MarkedDigits:
      PutDigits(writer, entry->Password());
      writer.U8(password::kMarker1, password::kMarker1Value);
      writer.U8(password::kMarker2, password::kMarker2Value);
      break;
    case password::Kind::Digits:
      PutDigits(writer, entry->Password());
      break;
    case password::Kind::Number:
      writer.I32(password::kNumber, PasswordNumber(entry->Password()));
      break;
  }
  return made.Release(record);
}

int CVXN27_Password_STD::Delete() {
  const CVXHostObject<CVXObjectDatas> container = MakeHostObject<CVXObjectDatas>();
  if (!ReadTaskInput(container.get())) return vxhost::kFailed;
  if (CheckIsCancelled()) return vxhost::kFailed;
  const std::vector<CVXObjectData*>& entries = *container->Data();
  Total(static_cast<int>(entries.size()));
  if (entries.empty()) {
    ReportFinished();
    return 0;
  }
  ReportStarted();
  for (CVXObjectData* entry : entries) {
    if (!DeleteEntry(entry, m_pCommand->Control())) return vxhost::kFailed;  // the input came through it
    if (CheckIsCancelled()) return vxhost::kFailed;
    ReportProgress(0, nullptr);
  }
  ReportFinished();
  return 0;
}

bool CVXN27_Password_STD::DeleteEntry(CVXObjectData* entry, int control) {
  auto* password = dynamic_cast<CVXObjectPassword*>(entry);
  unsigned char* made = nullptr;
  const int length = password != nullptr ? StructDataToScaleData(password, control, &made) : vxhost::kNotRepresentable;
  const std::unique_ptr<unsigned char[]> record(made);
  if (length < 0) {
    // The scale has no table for this entry: it counts as failed, nothing is sent for
    // it, and the delete goes on with the next entry when the host agrees.
    if (!CheckConvertResult(length, control)) return false;
    Failed(Failed() + 1);
    return true;
  }
  // The six-digit type keeps the key control; the scale takes the other types' deletes
  // under control 4.
  const bool byKey = static_cast<int32_t>(password->Type()) == static_cast<int32_t>(password::Kind::Digits);
  const int packageControl = control == EControl_Key && !byKey ? EControl_Default : control;
  vxn27::Buffer package;
  if (!BuildPackage({record.get(), static_cast<size_t>(length)}, packageControl, &package)) return false;
  if (!CheckConvertResult(1, control) || !ExchangeDelegated(package, control)) return false;
  Succeeded(Succeeded() + 1);
  return true;
}
