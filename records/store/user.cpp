/*
 * Converts users between host objects and scale records, with one implementation for both record
 * forms. The derived class only passes its log name and true to the protected constructor, which
 * fixes the password flag and the matching record size together. Both conversions then rely on
 * that pair, so the password field is touched only when the record has room for it.
 */
#include "records/store/user.h"

#include <memory>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "vxhost/objects/store.h"

namespace user = vxn27::user;

CVXN27_User_STD::CVXN27_User_STD() : CVXN27_User_STD("ScaleN27.CVXN27_User_STD", false) {}

CVXN27_User_STD::CVXN27_User_STD(const char* logName, bool carriesPassword)
    : m_carriesPassword(carriesPassword),
      m_recordSize(carriesPassword ? user::kBriskenRecordSize : user::kRecordSize),
      m_charset(vxn27::SystemCharset()) {
  Configure({.logName = logName,
             .tableName = "User",
             .commandNo = user::kTableCode,
             .flags = {1, 2, 3, 4, 5, 6}});
}

CVXN27_User_STD::~CVXN27_User_STD() = default;

// The user record (22 bytes, Brisken 28), or for control value 3 the 12-byte key record,
// which holds the whole 32-bit number where the data record keeps only its low 16 bits.
int CVXN27_User_STD::StructDataToScaleData(void* object, int control, unsigned char** record) {
  const auto* user = static_cast<const CVXObjectUser*>(object);
  if (control == EControl_Key) {
    vxn27::OwnedRecord key(user::kKeyRecordSize);
    key.writer().I32(user::kOffsetKeyNumber, user->UserID());
    return key.Release(record);
  }
  vxn27::OwnedRecord out(m_recordSize);
  vxn27::RecordWriter& writer = out.writer();
  // Keeps the low 16 bits: user 70000 is stored as 4464 (70000 - 65536), while the key record
  // above holds 70000.
  writer.I16(user::kOffsetNumber, static_cast<int16_t>(user->UserID()));
  vxn27::PutHostText(writer, user::kOffsetName, user::kNameWidth, user->UserName(), m_charset);
  // The password is the scale's own byte string, copied without charset conversion.
  if (m_carriesPassword && user->Password() != nullptr)
    writer.Text(user::kOffsetPassword, user::kPasswordWidth, user->Password());
  return out.Release(record);
}

int CVXN27_User_STD::ScaleDataToStructData(unsigned char* record, int length, void** object) {
  vxn27::RecordReader reader(record, vxn27::ReceivedLength(length), m_recordSize);
  auto* user = CVXObjectUser::CreateInstance(nullptr);
  // Read as unsigned so that numbers above 32767 survive: 40000 is written as -25536 and comes
  // back as 40000.
  user->UserID(static_cast<int32_t>(reader.U16(user::kOffsetNumber)));
  std::unique_ptr<char[]> name(vxn27::GetHostText(reader, user::kOffsetName, user::kNameWidth, m_charset));
  user->UserName(name.get());
  // The copy into a string adds the terminating zero that a password filling all six bytes lacks
  // in the record.
  if (m_carriesPassword) user->Password(std::string(reader.Text(user::kOffsetPassword, user::kPasswordWidth)).c_str());
  vxn27::CheckInLayout(reader);
  *object = user;
  return 1;
}

CVXN27_User_Brisken::CVXN27_User_Brisken() : CVXN27_User_STD("ScaleN27.CVXN27_User_Brisken", true) {}

CVXN27_User_Brisken::~CVXN27_User_Brisken() = default;
