#include "driver/record_compare.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "vxhost/os.h"

namespace n27 {
namespace {

using nlohmann::json;

constexpr int kFieldBits[] = {8, 16, 32};
// A real that a field keeps to fewer digits moves by less than one whole unit.
constexpr double kRoundingReach = 1.0;
// Digits of the price and weight fields that scale a saturated integer down to a real.
constexpr int kMaxScaleDigits = 9;

bool Representable(const std::string& text, const std::string& charset) {
  char* converted = nullptr;
  const int length = COsEncoding::UTF8ToAnsi(text.c_str(), charset.c_str(), &converted);
  delete[] converted;
  return length >= 0;
}

std::optional<FieldChangeKind> TextChange(const std::string& sent, const std::string& held, const std::string& charset) {
  if (sent == held) return std::nullopt;
  if (held.empty() && !Representable(sent, charset)) return FieldChangeKind::NotRepresentable;
  if (sent.starts_with(held)) return FieldChangeKind::Cut;
  return std::nullopt;
}

uint64_t Magnitude(int64_t value) { return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); }

// The largest and smallest values of 8, 16 and 32-bit fields, and of decimal fields of 1 to
// 9 digits: where a number too large for its field is held.
bool IsFieldBound(int64_t value) {
  const uint64_t magnitude = Magnitude(value);
  for (int bits : kFieldBits) {
    const uint64_t full = (uint64_t{1} << bits) - 1;
    const uint64_t half = (uint64_t{1} << (bits - 1)) - 1;
    if (magnitude == full || magnitude == half || (value < 0 && magnitude == half + 1)) return true;
  }
  for (uint64_t nines = 9; nines <= 999999999; nines = nines * 10 + 9)
    if (magnitude == nines) return true;
  return false;
}

// The number as a field of `bits` bits keeps it, read unsigned or signed.
bool WrapsTo(int64_t sent, int64_t held, int bits) {
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  const uint64_t kept = static_cast<uint64_t>(sent) & mask;
  const uint64_t signBit = uint64_t{1} << (bits - 1);
  const int64_t asSigned = (kept & signBit) != 0 ? -static_cast<int64_t>((~kept & mask) + 1) : static_cast<int64_t>(kept);
  return static_cast<uint64_t>(held) == kept || held == asSigned;
}

std::optional<FieldChangeKind> IntegerChange(int64_t sent, int64_t held) {
  if (sent == held) return std::nullopt;
  const bool sameSign = (sent < 0) == (held < 0);
  if (sameSign && held != 0 && std::to_string(Magnitude(sent)).starts_with(std::to_string(Magnitude(held))))
    return FieldChangeKind::Cut;
  for (int bits : kFieldBits)
    if (WrapsTo(sent, held, bits)) return FieldChangeKind::Cut;
  if (sameSign && Magnitude(held) < Magnitude(sent) && IsFieldBound(held)) return FieldChangeKind::Saturated;
  return std::nullopt;
}

std::optional<FieldChangeKind> RealChange(double sent, double held) {
  if (sent == held || !std::isfinite(sent) || !std::isfinite(held)) return std::nullopt;
  if (std::fabs(sent - held) < kRoundingReach) return FieldChangeKind::Rounded;
  if (std::fabs(held) >= std::fabs(sent)) return std::nullopt;
  double scaled = held;
  for (int digits = 0; digits <= kMaxScaleDigits; ++digits, scaled *= 10) {
    const double whole = std::round(scaled);
    if (std::fabs(whole) < 1e18 && std::fabs(scaled - whole) < 1e-3 && IsFieldBound(static_cast<int64_t>(whole)))
      return FieldChangeKind::Saturated;
  }
  return std::nullopt;
}

std::optional<FieldChangeKind> NumberChange(const json& sent, const json& held) {
  if (sent.is_number_float() || held.is_number_float()) return RealChange(sent.get<double>(), held.get<double>());
  if (sent.is_number_unsigned() || held.is_number_unsigned()) {
    if (sent.get<uint64_t>() == held.get<uint64_t>()) return std::nullopt;
  }
  return IntegerChange(sent.get<int64_t>(), held.get<int64_t>());
}

// Fields two list entries agree in, to pair each entry sent with the one read back for it.
int Agreement(const json& sent, const json& held) {
  if (!sent.is_object() || !held.is_object()) return sent == held ? 1 : 0;
  int agreeing = 0;
  for (const auto& [key, value] : sent.items()) {
    const auto found = held.find(key);
    if (found != held.end() && *found == value) ++agreeing;
  }
  return agreeing;
}

class Comparison {
 public:
  Comparison(const std::string& charset, ChangeScope scope, std::vector<FieldChange>& changes)
      : m_charset(charset), m_scope(scope), m_changes(changes) {}

  void Compare(const json& sent, const json& held, const std::string& path) {
    if (sent.is_object() && held.is_object()) {
      for (const auto& [key, value] : sent.items()) {
        const std::string member = path.empty() ? key : path + "." + key;
        const auto found = held.find(key);
        if (found != held.end()) Compare(value, *found, member);
        else Unheld(value, member);
      }
    } else if (sent.is_array() && held.is_array()) {
      CompareLists(sent, held, path);
    } else if (sent.is_string() && held.is_string()) {
      Note(path, TextChange(sent.get<std::string>(), held.get<std::string>(), m_charset), sent, held);
    } else if (sent.is_number() && held.is_number()) {
      Note(path, NumberChange(sent, held), sent, held);
    } else {
      Note(path, std::nullopt, sent, held);
    }
  }

 private:
  // Each entry sent is paired with the unpaired entry read back that agrees with it most
  // (the first of equals): a record may hand its entries back in another order.
  void CompareLists(const json& sent, const json& held, const std::string& path) {
    std::vector<bool> paired(held.size(), false);
    for (size_t i = 0; i < sent.size(); ++i) {
      std::optional<size_t> best;
      int bestAgreement = -1;
      for (size_t j = 0; j < held.size(); ++j) {
        if (paired[j]) continue;
        const int agreement = Agreement(sent[i], held[j]);
        if (agreement > bestAgreement) {
          best = j;
          bestAgreement = agreement;
        }
      }
      const std::string entry = path + "[" + std::to_string(i) + "]";
      if (!best) {
        Unheld(sent[i], entry);  // the record carries no more entries of this list
        continue;
      }
      paired[*best] = true;
      Compare(sent[i], held[*best], entry);
    }
  }

  // A member that does not read back: a record that reads an empty text as no entry at all
  // hides its texts, so a text the charset cannot represent is named all the same, as the
  // empty field the record writes for it.
  void Unheld(const json& sent, const std::string& path) {
    if (sent.is_object()) {
      for (const auto& [key, value] : sent.items()) Unheld(value, path.empty() ? key : path + "." + key);
    } else if (sent.is_array()) {
      for (size_t i = 0; i < sent.size(); ++i) Unheld(sent[i], path + "[" + std::to_string(i) + "]");
    } else if (sent.is_string() && !Representable(sent.get<std::string>(), m_charset)) {
      m_changes.push_back({path, FieldChangeKind::NotRepresentable, sent, ""});
    } else if (m_scope == ChangeScope::EveryField) {
      m_changes.push_back({path, FieldChangeKind::NotCarried, sent, nullptr});
    }
  }

  // A difference that is none of the record's cuts is the record's own form of the value.
  void Note(const std::string& path, std::optional<FieldChangeKind> kind, const json& sent, const json& held) {
    if (kind) m_changes.push_back({path, *kind, sent, held});
    else if (m_scope == ChangeScope::EveryField && sent != held) m_changes.push_back({path, FieldChangeKind::OwnForm, sent, held});
  }

  const std::string& m_charset;
  ChangeScope m_scope;
  std::vector<FieldChange>& m_changes;
};

}  // namespace

const char* FieldChangeWord(FieldChangeKind kind) {
  switch (kind) {
    case FieldChangeKind::Cut: return "cut";
    case FieldChangeKind::NotRepresentable: return "not representable";
    case FieldChangeKind::Saturated: return "saturated";
    case FieldChangeKind::Rounded: return "rounded";
    case FieldChangeKind::NotCarried: return "not in the record";
    case FieldChangeKind::OwnForm: return "kept in the record's own form";
  }
  return "changed";
}

std::vector<FieldChange> ChangesAfterRecord(const json& sent, const json& held, const std::string& charset, ChangeScope scope) {
  std::vector<FieldChange> changes;
  Comparison(charset, scope, changes).Compare(sent, held, "");
  return changes;
}

}  // namespace n27
