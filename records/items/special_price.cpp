/*
 * Turns special price campaigns and their items into framed scale packages and answers the host's
 * callbacks with them. ExecuteCommonData picks the handler by callback name; the handler sets
 * failure as the standing answer, builds zero-filled records and passes them to AnswerPackage,
 * which frames them and sets the final result. Items go out in portions, each call starting at an
 * index the host supplies, while a campaign travels alone. An item record repeats its campaign's
 * ID, which is what ties the two tables together.
 */
#include "records/items/special_price.h"

#include <array>
#include <vector>

#include "frame/record_io.h"
#include "frame/record_text.h"
#include "records/items/pricing_layout.h"
#include "vxhost/common.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/pricing.h"
#include "vxhost/os.h"

namespace special_price = vxn27::special_price;
namespace special_price_plu = vxn27::special_price_plu;

namespace {

bool Is(const _SCBCommonData* data, const char* name) {
  return COsString::Compare(data->szCallbackName, name, true) == 0;
}

// Day, month and two-digit year of a campaign moment; an unset date leaves them 0.
void WriteDate(vxn27::RecordWriter& w, size_t moment, const CNullable<_STSystemTime>& date) {
  if (!date.HasValue()) return;
  const _STSystemTime value = date;
  w.U8(moment + special_price::kMomentDay, static_cast<uint8_t>(value.wDay));
  w.U8(moment + special_price::kMomentMonth, static_cast<uint8_t>(value.wMonth));
  w.U8(moment + special_price::kMomentYear, static_cast<uint8_t>(value.wYear % 100));
}

// Fills the last two bytes of the moment whose first three WriteDate fills, so the two can be
// called in either order. An unset time leaves zeros, the same bytes as midnight.
void WriteTime(vxn27::RecordWriter& w, size_t moment, const CNullable<_STSystemTime>& time) {
  if (!time.HasValue()) return;
  const _STSystemTime value = time;
  w.U8(moment + special_price::kMomentHour, static_cast<uint8_t>(value.wHour));
  w.U8(moment + special_price::kMomentMinute, static_cast<uint8_t>(value.wMinute));
}

// Special price item record, 20 bytes (table 224).
void WriteSpecialPricePlu(vxn27::RecordWriter& w, int32_t campaign, const CVXObjectSpecialPricePlu& plu, int digits) {
  // Cut to 16 bits exactly as in the campaign record, so the two still match for a large ID: 65537
  // becomes 1 in both.
  w.U16(special_price_plu::kOffsetCampaign, static_cast<uint16_t>(campaign));
  w.U16(special_price_plu::kOffsetDepartment, static_cast<uint16_t>(plu.DepartmentID().GetValueOrDefault()));
  w.I32(special_price_plu::kOffsetPluNo, plu.PluNo());
  w.I32(special_price_plu::kOffsetPrice, CVXCommon::TransPrice(plu.Value(), EUnitOfMeasure{}, digits));
}

}  // namespace

// The base configuration describes the campaign table alone; the item table's code and package
// limit are kept in members of this class.
CVXN27_SpecialPrice_STD::CVXN27_SpecialPrice_STD()
    : m_charset(vxn27::SystemCharset()),
      m_maxPlusPerPackage(special_price_plu::kMaxPerPackage),
      m_pluTableCode(special_price_plu::kTableCode) {
  Configure({.logName = "ScaleN27.CVXN27_SpecialPrice_STD",
             .tableName = "SpecialPrice",
             .commandNo = special_price::kTableCode,
             .recordSize = special_price::kRecordSize,
             .maxRecordsPerPackage = 1,
             .flags = {4, 6}});
}

void CVXN27_SpecialPrice_STD::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) {
  if (data == nullptr || out == nullptr) return;
  if (Is(data, vxhost::kConvertSpecialPricePluList)) {
    AnswerPluList(data, out);
  } else if (Is(data, vxhost::kConvertSpecialPrice)) {
    AnswerSpecialPrice(data, out);
  } else if (Is(data, vxhost::kReadSpecialPricePlu) || Is(data, vxhost::kReadSpecialPrice)) {
    return;  // the scale does not report special prices back
  } else if (Is(data, vxhost::kDefaultSpecialPricePlu)) {
    AnswerDefault(data, out, m_pluTableCode);
  } else if (Is(data, vxhost::kDefaultSpecialPrice)) {
    AnswerDefault(data, out, CommandNo());
  }
}

int CVXN27_SpecialPrice_STD::ScaleTypeNumber() const { return m_pScale ? m_pScale->ScaleTypeNumber().GetValueOrDefault() : 0; }

int CVXN27_SpecialPrice_STD::ControlValue() const { return m_pCommand ? m_pCommand->Control().GetValueOrDefault() : 0; }

void CVXN27_SpecialPrice_STD::AnswerPackage(_SCBCommonOutData* out, std::span<const uint8_t> records, int count,
                                            int tableCode, int control, int result) {
  unsigned char* package = nullptr;
  int packageLength = 0;
  if (!CVXCommon::GenerateLegacyScalePackage(records.data(), static_cast<int>(records.size()), count, ScaleTypeNumber(),
                                             tableCode, static_cast<EControl>(control), &package, &packageLength)) {
    // Has to be set explicitly, because AnswerPluList has already replaced its standing failure
    // with 0 by the time it calls this.
    out->nResult = vxhost::kFailed;
    return;
  }
  out->nResult = result;
  AnswerPair(out, package, packageLength);
}

// One package of item records from the start index on, as many as the package takes.
void CVXN27_SpecialPrice_STD::AnswerPluList(_SCBCommonData* data, _SCBCommonOutData** out) {
  Answer(out, vxhost::kFailed);
  if (data->pParams == nullptr || data->nParamCount < 3) return;
  void** params = data->pParams;
  if (params[0] == nullptr || params[1] == nullptr || params[2] == nullptr) return;
  const auto& price = *static_cast<const CVXObjectSpecialPrice*>(params[0]);
  const auto& plus = *static_cast<const std::vector<CVXObjectSpecialPricePlu*>*>(params[1]);
  // An empty list is answered as a failure, whereas a start index past the end of a filled list is
  // answered with 0 and no package.
  if (plus.empty()) return;
  // A negative start index lies past any list, as in the generic list conversion.
  const auto start = static_cast<size_t>(static_cast<uint32_t>(*static_cast<int*>(params[2])));

  const int digits = DecimalDigits();
  std::vector<uint8_t> records;
  size_t count = 0;
  for (size_t i = start; i < plus.size(); ++i) {
    // One null item abandons the whole portion, including records already built, and the failure
    // answer stands.
    if (plus[i] == nullptr) return;
    // The new 20 bytes are zero, which supplies the record's reserved tail. Growing may move the
    // buffer, so the writer is made afresh for each record instead of being kept across passes.
    records.resize(records.size() + special_price_plu::kRecordSize);
    vxn27::RecordWriter w({records.data() + count * special_price_plu::kRecordSize, special_price_plu::kRecordSize});
    WriteSpecialPricePlu(w, price.SpecialPriceID(), *plus[i], digits);
    vxn27::CheckInLayout(w);
    ++count;
    // Checked after a record is added, so a portion holds at least one. It ends at the item limit
    // of 8 (160 bytes) or when another record would exceed the package's data limit. If the item
    // limit decides, 20 items go out as 8, 8 and 4 from start indexes 0, 8 and 16.
    if (count >= static_cast<size_t>(m_maxPlusPerPackage) || (count + 1) * special_price_plu::kRecordSize > vxn27::kMaxPackageData)
      break;
  }
  (*out)->nResult = 0;
  if (count == 0) return;
  const int packed = static_cast<int>(count);
  // The count is passed twice: once for the framing and once as the result, which tells the host
  // how many items this portion took.
  AnswerPackage(*out, records, packed, m_pluTableCode, ControlValue(), packed);
}

// Special price record, 54 bytes (table 223), in a package of its own.
void CVXN27_SpecialPrice_STD::AnswerSpecialPrice(_SCBCommonData* data, _SCBCommonOutData** out) {
  Answer(out, vxhost::kFailed);
  if (data->pParams == nullptr) return;
  // Here pParams points at the campaign object itself, not at an array of pointers as in
  // AnswerPluList, so there is no parameter count to check.
  const auto& price = *reinterpret_cast<const CVXObjectSpecialPrice*>(data->pParams);
  // The zero fill matters: the reserved bytes, the two tail bytes and any unset date or time are
  // not written afterwards.
  std::array<uint8_t, special_price::kRecordSize> record{};
  vxn27::RecordWriter w(record);
  w.U16(special_price::kOffsetId, static_cast<uint16_t>(price.SpecialPriceID().GetValueOrDefault()));
  vxn27::PutHostText(w, special_price::kOffsetName, special_price::kNameWidth, price.SpecialPriceName(), m_charset);
  WriteDate(w, special_price::kOffsetStart, price.StartDate());
  WriteTime(w, special_price::kOffsetStart, price.StartTime());
  WriteDate(w, special_price::kOffsetEnd, price.EndDate());
  WriteTime(w, special_price::kOffsetEnd, price.EndTime());
  vxn27::CheckInLayout(w);
  AnswerPackage(*out, record, 1, CommandNo(), ControlValue(), 1);
}

// The empty packages: one zero byte for control 4, a zero campaign record for control 7
// (for either table), and no package for any other control value.
void CVXN27_SpecialPrice_STD::AnswerDefault(_SCBCommonData* data, _SCBCommonOutData** out, int tableCode) {
  Answer(out, vxhost::kFailed);
  if (data->pParams == nullptr) return;
  const int control = *reinterpret_cast<const int*>(data->pParams);
  // Other control values are a success without a package: the result is 1 and the pair is null
  // with length 0.
  if (control != EControl_Default && control != EControl_Special7) {
    (*out)->nResult = 1;
    AnswerPair(*out, nullptr, 0);
    return;
  }
  const std::vector<uint8_t> empty(control == EControl_Default ? 1 : RecordSize(), 0);
  // Framed with the control value the callback passed in, not the task command's as in the other
  // two handlers.
  AnswerPackage(*out, empty, 1, tableCode, control, 1);
}
