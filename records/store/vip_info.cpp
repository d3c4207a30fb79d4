#include "records/store/vip_info.h"

#include <algorithm>
#include <optional>

#include "frame/record_text.h"
#include "records/store/store_layout.h"
#include "records/store/store_records.h"
#include "vxhost/common.h"
#include "vxhost/objects/store.h"

using namespace vxn27;
using namespace vxn27::vip_info;

namespace {

// At most the first three bytes of the password, right-aligned so that the fill characters
// '0' stay on their left: "7" is written as "007". A password that does not convert leaves
// the fill alone.
void PutPassword(RecordWriter& writer, const char* password, const std::string& charset) {
  writer.Text(kOffsetPassword, kPasswordWidth, std::string(kPasswordWidth, kPasswordFill));
  const std::optional<std::string> converted = HostTextInCharset(password, charset);
  if (!converted) return;
  const std::string_view text(converted->c_str());  // up to its terminating zero
  const size_t used = std::min(text.size(), kPasswordWidth);
  writer.Text(kOffsetPassword + kPasswordWidth - used, used, text);
}

// A missing level in the host's list is written as an empty entry rather than followed.
void PutLevel(RecordWriter& writer, size_t offset, const CVXObjectVIPLevel* level, int decimalDigits) {
  if (level == nullptr) return;
  writer.I8(offset + kLevelOffsetCardLevel, static_cast<int8_t>(level->CardLevel()));
  writer.I8(offset + kLevelOffsetDisRate, static_cast<int8_t>(level->DisRate()));
  writer.I32(offset + kLevelOffsetSum, CVXCommon::TransPrice(level->Sum(), EUnitOfMeasure{0}, decimalDigits));
  writer.I8(offset + kLevelOffsetCount, static_cast<int8_t>(level->Count()));
}

}  // namespace

CVXN27_VIPInfo_STD::CVXN27_VIPInfo_STD() : m_charset(SystemCharset()) {
  Configure({"ScaleN27.CVXN27_VIPInfo_STD", "VIPInfo", kTableCode, kRecordSize, std::nullopt, {4, 6}});
}

CVXN27_VIPInfo_STD::~CVXN27_VIPInfo_STD() = default;

// The 114-byte VIP record; it has no key, so every control value writes it. Levels past
// the tenth are dropped.
int CVXN27_VIPInfo_STD::StructDataToScaleData(void* object, int, unsigned char** record) {
  const auto* customer = static_cast<const CVXObjectVIPInfo*>(object);
  OwnedRecord out(kRecordSize);
  RecordWriter& writer = out.writer();
  writer.I32(kOffsetMagicID, customer->MagicID());
  writer.I32(kOffsetProductID, customer->ProductID());
  writer.I8(kOffsetPileRate, static_cast<int8_t>(customer->PileRate()));
  writer.I8(kOffsetFundRate, static_cast<int8_t>(customer->FundRate()));
  PutPassword(writer, customer->Password(), m_charset);
  const std::vector<CVXObjectVIPLevel*>& levels = *customer->VIPLevels();
  const size_t count = std::min(levels.size(), kMaxLevels);
  writer.U8(kOffsetLevelCount, static_cast<uint8_t>(count));
  if (count == 0) return out.Release(record);
  const int decimalDigits = DecimalDigits();
  for (size_t k = 0; k < count; ++k) PutLevel(writer, kOffsetLevels + k * kLevelSize, levels[k], decimalDigits);
  return out.Release(record);
}

int CVXN27_VIPInfo_STD::DefaultDataToScaleData(int control, unsigned char** record) {
  return DefaultRecordForControl4Only(control, RecordSize(), record);
}
