#include "records/store/vip_info.h"

#include <algorithm>
#include <optional>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "records/store/store_records.h"
#include "vxhost/common.h"
#include "vxhost/objects/store.h"

namespace vip_info = vxn27::vip_info;

namespace {

// At most the first three bytes of the password, right-aligned so that the fill characters
// '0' stay on their left: "7" is written as "007". A password that does not convert leaves
// the fill alone.
void PutPassword(vxn27::RecordWriter& writer, const char* password, const std::string& charset) {
  writer.Text(vip_info::kOffsetPassword, vip_info::kPasswordWidth, std::string(vip_info::kPasswordWidth, vip_info::kPasswordFill));
  const std::optional<std::string> converted = vxn27::HostTextInCharset(password, charset);
  if (!converted) return;
  const std::string_view text(converted->c_str());  // up to its terminating zero
  const size_t used = std::min(text.size(), vip_info::kPasswordWidth);
  writer.Text(vip_info::kOffsetPassword + vip_info::kPasswordWidth - used, used, text);
}

// A missing level in the host's list is written as an empty entry rather than followed.
void PutLevel(vxn27::RecordWriter& writer, size_t offset, const CVXObjectVIPLevel* level, int decimalDigits) {
  if (level == nullptr) return;
  writer.I8(offset + vip_info::kLevelOffsetCardLevel, static_cast<int8_t>(level->CardLevel()));
  writer.I8(offset + vip_info::kLevelOffsetDisRate, static_cast<int8_t>(level->DisRate()));
  writer.I32(offset + vip_info::kLevelOffsetSum, CVXCommon::TransPrice(level->Sum(), EUnitOfMeasure{0}, decimalDigits));
  writer.I8(offset + vip_info::kLevelOffsetCount, static_cast<int8_t>(level->Count()));
}

}  // namespace

CVXN27_VIPInfo_STD::CVXN27_VIPInfo_STD() : m_charset(vxn27::SystemCharset()) {
  Configure({.logName = "ScaleN27.CVXN27_VIPInfo_STD",
             .tableName = "VIPInfo",
             .commandNo = vip_info::kTableCode,
             .recordSize = vip_info::kRecordSize,
             .flags = {4, 6}});
}

CVXN27_VIPInfo_STD::~CVXN27_VIPInfo_STD() = default;

// The 114-byte VIP record; it has no key, so every control value writes it. Levels past
// the tenth are dropped.
int CVXN27_VIPInfo_STD::StructDataToScaleData(void* object, int, unsigned char** record) {
  const auto* customer = static_cast<const CVXObjectVIPInfo*>(object);
  vxn27::OwnedRecord out(vip_info::kRecordSize);
  vxn27::RecordWriter& writer = out.writer();
  writer.I32(vip_info::kOffsetMagicID, customer->MagicID());
  writer.I32(vip_info::kOffsetProductID, customer->ProductID());
  writer.I8(vip_info::kOffsetPileRate, static_cast<int8_t>(customer->PileRate()));
  writer.I8(vip_info::kOffsetFundRate, static_cast<int8_t>(customer->FundRate()));
  PutPassword(writer, customer->Password(), m_charset);
  const std::vector<CVXObjectVIPLevel*>& levels = *customer->VIPLevels();
  const size_t count = std::min(levels.size(), vip_info::kMaxLevels);
  writer.U8(vip_info::kOffsetLevelCount, static_cast<uint8_t>(count));
  if (count == 0) return out.Release(record);
  const int decimalDigits = DecimalDigits();
  for (size_t k = 0; k < count; ++k)
    PutLevel(writer, vip_info::kOffsetLevels + k * vip_info::kLevelSize, levels[k], decimalDigits);
  return out.Release(record);
}

int CVXN27_VIPInfo_STD::DefaultDataToScaleData(int control, unsigned char** record) {
  return vxn27::DefaultRecordForControl4Only(control, RecordSize(), record);
}
