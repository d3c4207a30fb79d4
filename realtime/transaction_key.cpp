#include "realtime/transaction_key.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "vxhost/os.h"

namespace vxn27 {
namespace {

constexpr size_t kFlowNoBuffer = 100;  // the key is cut at 99 characters
constexpr size_t kKeySpace = FlowNoWriter::kKeySpace;
// A cut key plus thirteen numbers of at most 11 characters and their dashes.
static_assert(kKeySpace >= kFlowNoBuffer + 13 * 11 + 13);

// Row k names the model of scale type k; this plug-in serves row 5.
constexpr std::array<const char*, 29> kScaleModelNames = {
    "n22", "n23", "n24", "n25", "n26", "n27", "n28", "n29", "n30", "n31",
    "n32", "n33", "n34", "n35", "Unknown", "n37", "n38", "n39", "n40", "n41",
    "n42", "n43", "n44", "n45", "n46", "n47", "n48", "n49", "n50"};

// Writes (parts of) the key as snprintf(buffer, 100, "%04d-%s-%s-%s-%04d%02d%02d-%02d%02d%02d-%06d-%06d-%04d", ...)
// would, cut at 99 characters, without the format parsing that made up most of a
// packet's cost: every packet gets one to three keys. Texts are cut where the key would be;
// numbers (at most 11 characters each) go into the space behind it unchecked.
class KeyWriter {
 public:
  // Writes from used on, behind what an earlier writer left.
  explicit KeyWriter(char (&buffer)[kKeySpace], size_t used = 0) : m_scratch(buffer), m_used(used) {}
  size_t Used() const { return m_used; }
  // Ends the key where it is cut.
  void Finish() { m_scratch[std::min(m_used, kFlowNoBuffer - 1)] = '\0'; }

  KeyWriter& Text(const char* text) { return Text(text, std::strlen(text)); }
  KeyWriter& Text(const char* text, size_t length) {
    const size_t room = m_used < kFlowNoBuffer - 1 ? kFlowNoBuffer - 1 - m_used : 0;
    std::memcpy(m_scratch + m_used, text, std::min(length, room));
    m_used += std::min(length, room);
    return *this;
  }
  KeyWriter& Dash() {
    m_scratch[m_used++] = '-';
    return *this;
  }
  // As %0<width>d: a negative number keeps its sign inside the width.
  KeyWriter& Number(int32_t value, int width) {
    if (value >= 0 && value < kPowersOfTen[width]) {
      // The common case: the number fills its field, zeros in front; two digits a step.
      char* field = m_scratch + m_used;
      uint32_t rest = static_cast<uint32_t>(value);
      int end = width;
      for (; end >= 2; end -= 2, rest /= 100) std::memcpy(field + end - 2, &kDigitPairs[2 * (rest % 100)], 2);
      if (end == 1) field[0] = static_cast<char>('0' + rest);
      m_used += static_cast<size_t>(width);
      return *this;
    }
    char digits[10];
    int count = 0;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) m_scratch[m_used++] = '-';
    for (int length = count + (value < 0 ? 1 : 0); length < width; ++length) m_scratch[m_used++] = '0';
    while (count > 0) m_scratch[m_used++] = digits[--count];
    return *this;
  }

 private:
  static constexpr int32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};  // widths 0 to 6
  char (&m_scratch)[kKeySpace];
  size_t m_used;
};

// Whether %04d gives the number exactly four characters.
constexpr bool FillsFourCharacters(int32_t number) { return number >= -999 && number <= 9999; }

}  // namespace

std::string BuildFlowNo(const char* cwanId, const char* localStoreId, const char* scaleId, const _STSystemTime& date,
                        int32_t ticketNo, int32_t subNo, int32_t sequence, int32_t kind) {
  return FlowNoWriter().Key(cwanId, localStoreId, scaleId, date, ticketNo, subNo, sequence, kind);
}

bool GetScaleTypeName(uint32_t scaleType, char** name) {
  if (name == nullptr) return false;
  // A caller's earlier text would be lost either way; the contract is that callers pass null.
  delete[] *name;
  *name = nullptr;
  if (scaleType >= kScaleModelNames.size()) return false;
  COsString::Copy(kScaleModelNames[scaleType], name);
  return true;
}

void FlowNoWriter::Origin(const char* cwanId, const char* localStoreId, const char* scaleId) {
  // Null network and store texts give empty fields, a null scale text "0".
  const std::array<const char*, 3> origin = {cwanId ? cwanId : "", localStoreId ? localStoreId : "",
                                             scaleId ? scaleId : "0"};
  if (m_origin && std::strcmp((*m_origin)[0].c_str(), origin[0]) == 0 &&
      std::strcmp((*m_origin)[1].c_str(), origin[1]) == 0 && std::strcmp((*m_origin)[2].c_str(), origin[2]) == 0)
    return;
  KeyWriter part(m_middle);
  for (const char* text : origin) part.Dash().Text(text);
  m_originEnd = part.Dash().Used();
  m_origin.emplace(std::array<std::string, 3>{origin[0], origin[1], origin[2]});
  m_numbers.reset();
}

const char* FlowNoWriter::WriteKey(const _STSystemTime& date, int32_t ticketNo, int32_t subNo, int32_t sequence,
                                   int32_t kind) {
  if (!m_origin) Origin(nullptr, nullptr, nullptr);
  const Numbers numbers{date, ticketNo, subNo};
  if (m_numbers != numbers) {
    KeyWriter part(m_middle, m_originEnd);
    part.Number(date.wYear, 4).Number(date.wMonth, 2).Number(date.wDay, 2).Dash();
    part.Number(date.wHour, 2).Number(date.wMinute, 2).Number(date.wSecond, 2).Dash();
    m_middleEnd = part.Number(ticketNo, 6).Dash().Number(subNo, 6).Dash().Used();
    m_numbers = numbers;
    m_sequenceAt.reset();
  }
  // Behind an unchanged middle, a kind and a sequence number of four characters each are
  // written over the last ones.
  const bool fourWide = FillsFourCharacters(kind) && FillsFourCharacters(sequence);
  if (fourWide && m_sequenceAt) {
    KeyWriter(m_key).Number(kind, 4);
    KeyWriter(m_key, *m_sequenceAt).Number(sequence, 4);
    return m_key;
  }
  KeyWriter key(m_key);
  const size_t sequenceAt = key.Number(kind, 4).Text(m_middle, m_middleEnd).Used();
  key.Number(sequence, 4).Finish();
  // Only a key not cut before its sequence number's end can be written over so.
  if (fourWide && sequenceAt + 4 < kFlowNoBuffer) m_sequenceAt = sequenceAt;
  else m_sequenceAt.reset();
  return m_key;
}

}  // namespace vxn27
