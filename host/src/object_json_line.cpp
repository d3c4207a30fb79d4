// JSON form of data objects, through the member visitor: the streamed line, written straight
// into text with each class's key order kept, for the programs that write many objects.
#include "vxhost/object_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "object_json_form.h"
#include "object_time.h"

namespace {

using nlohmann::json;
using vxjson_form::kClassKey;

// Written straight from the member visitor into text, in the form ToJson's value dumps to:
// keys sorted by name as a JSON object keeps them, numbers and texts escaped as it does.

// Where an object's member values are formed before they are put in key order: appends
// inline while it has room, which after the first few objects it always has, and grows by
// doubling.
class TextBuffer {
 public:
  size_t size() const { return m_size; }
  const char* data() const { return m_bytes.get(); }
  void clear() { m_size = 0; }
  // Room for count more bytes at the end, for the caller to write at once.
  char* Extend(size_t count) {
    if (m_capacity - m_size < count) Grow(count);
    char* at = m_bytes.get() + m_size;
    m_size += count;
    return at;
  }
  void append(const char* bytes, size_t count) {
    if (count != 0) std::memcpy(Extend(count), bytes, count);
  }
  TextBuffer& operator+=(std::string_view text) { return append(text.data(), text.size()), *this; }
  TextBuffer& operator+=(char c) { return *Extend(1) = c, *this; }

 private:
  void Grow(size_t count) {
    const size_t capacity = std::max(2 * m_capacity, std::max<size_t>(256, m_size + count));
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (m_size != 0) std::memcpy(bytes.get(), m_bytes.get(), m_size);
    m_bytes = std::move(bytes);
    m_capacity = capacity;
  }

  std::unique_ptr<char[]> m_bytes;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// Whether text is well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return false;
    if (text.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (size_t k = 2; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Whether any of the eight bytes in word is a control character, a quote, a backslash or
// not ASCII: what a text written as it is may not hold. Each byte's low seven bits are
// looked at with additions that cannot carry into the next byte: adding 0x60 sets its top
// bit where it is at least a space, adding 0x7F to it xor a character where it differs.
bool NeedsCare(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x80 * kOnes;
  constexpr uint64_t kLow = 0x7F * kOnes;
  const uint64_t low = word & kLow;
  const uint64_t printable = (low + 0x60 * kOnes) & kHigh;
  const uint64_t notQuote = ((low ^ ('"' * kOnes)) + kLow) & kHigh;
  const uint64_t notBackslash = ((low ^ ('\\' * kOnes)) + kLow) & kHigh;
  return (word & kHigh) != 0 || (printable & notQuote & notBackslash) != kHigh;
}

// Whether the text is printable ASCII without a quote or backslash, written as it is; most
// texts of the host objects are, and are then looked at eight bytes at a time.
bool IsPlain(std::string_view text) {
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= text.size(); i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (NeedsCare(word)) return false;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

void AppendText(TextBuffer& out, std::string_view text) {
  if (IsPlain(text)) {
    char* at = out.Extend(text.size() + 2);
    at[0] = '"';
    if (!text.empty()) std::memcpy(at + 1, text.data(), text.size());
    at[text.size() + 1] = '"';
    return;
  }
  // Bytes that are not UTF-8 take the value's own replacement, which is rare enough to cost.
  if (!IsUtf8(text)) return void(out += vxjson::Dump(json(std::string(text))));
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  size_t copied = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + copied, i - copied);
    copied = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.data() + copied, text.size() - copied);
  out += '"';
}

template <class Number>
void AppendInteger(TextBuffer& out, Number value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

__extension__ typedef unsigned __int128 Wide;  // a 53-bit mantissa times a power of ten

// Whether a magnitude is of the range written from its digits here, and it as its mantissa
// over a power of two: from 1e-4 the fixed form holds the digits; below 2^31 a unit in the
// last place is less than 10^-4, a decimal of four places fits 64 bits, and the mantissa
// times the power of ten of any shortest digits fits 128.
struct Binary {
  uint64_t mantissa;
  int shift;  // magnitude = mantissa / 2^shift, 22 <= shift <= 66
};
bool InDigitsRange(double magnitude, Binary& binary) {
  if (!(magnitude >= 1e-4 && magnitude < 0x1p31)) return false;
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  binary.mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  binary.shift = 1075 - static_cast<int>(bits >> 52);
  return true;
}

// A money or weight value written as the decimal of up to four places it was made from, when
// the value is that decimal's nearest double with room to spare: within 0.45 of a unit in the
// last place (the nearest is within 0.5). No other decimal of as few digits lies within a
// unit of it, and the library's shortest digits stray from the exact interval by far less
// than the room kept, so they are this decimal's and its fixed form is this text. False, and
// nothing written, for any other value. The product with 10^4 is done in integers, exact.
bool AppendShortDecimal(TextBuffer& out, double value) {
  const double magnitude = std::fabs(value);
  if (magnitude == 0) return void(out += std::signbit(value) ? "-0.0" : "0.0"), true;
  Binary binary;
  if (!InDigitsRange(magnitude, binary)) return false;
  const auto [mantissa, shift] = binary;
  constexpr uint64_t kScale = 10000;
  const Wide scaled = static_cast<Wide>(mantissa) * kScale;
  const auto decimal = static_cast<uint64_t>((scaled + (static_cast<Wide>(1) << (shift - 1))) >> shift);  // in 10^-4
  const Wide back = static_cast<Wide>(decimal) << shift;
  // The decimal's distance from the value in units in the last place, times 10^4; just above
  // a power of two the doubles below lie twice as close: half the room on both sides.
  const Wide off = scaled > back ? scaled - back : back - scaled;
  const unsigned room = mantissa == uint64_t{1} << 52 ? 2 : 1;
  if (20 * off * room > 9 * kScale) return false;
  char text[40];
  char* end = text;
  if (std::signbit(value)) *end++ = '-';
  end = std::to_chars(end, text + sizeof text, decimal / kScale).ptr;
  *end++ = '.';
  uint32_t fraction = static_cast<uint32_t>(decimal % kScale);
  for (int place = 3; place >= 0; --place, fraction /= 10) end[place] = static_cast<char>('0' + fraction % 10);
  end += 4;
  while (end[-2] != '.' && end[-1] == '0') --end;  // its last place is its last digit but 0, or ".0"
  out.append(text, static_cast<size_t>(end - text));
  return true;
}

// Any other value of that range written from the standard library's shortest digits, where
// they are the JSON library's: they need not be. The JSON library's search (Grisu2) takes
// the shortest digits within the value's rounding interval narrowed by less than 1/500 of a
// unit in the last place, and of those the nearest to the value as it reckons it, off by
// less than 1/1000 of a unit, the higher of two as near; the standard's are the shortest in
// the whole interval and of those the nearest, the even one of two as near. So about one
// double in seven hundred prints otherwise (239.61036 as 239.61035999999999,
// 1238149735313913.25 as 1.2381497353139133e+15), but not when the standard's digits lie
// 1/64 of a unit inside the interval and are nearer by 1/32 of a unit than the next ones of
// as many digits on either side: the narrowed interval holds them and no shorter ones, and
// the nearest of their length is they. Reckoned in integers, exact: the value and the
// digits both times 10^places * 2^shift. In this range the JSON library's text is the fixed
// form. False, and nothing written, for any other value: those outside the range, and some
// 4 to 7 in a hundred inside it.
bool AppendStandardDigits(TextBuffer& out, double value) {
  Binary binary;
  if (!InDigitsRange(std::fabs(value), binary)) return false;
  const auto [mantissa, shift] = binary;
  char text[48];
  const auto [end, failed] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (failed != std::errc()) return false;
  uint64_t digits = 0;  // at most 17 of them
  int places = -1;      // after the point
  for (const char* at = text; at != end; ++at) {
    if (*at == '-') continue;
    if (*at == '.') {
      places = 0;
      continue;
    }
    digits = digits * 10 + static_cast<uint64_t>(*at - '0');
    if (places >= 0) ++places;
  }
  if (places < 0 || places > 21) return false;  // an integer, written as a short decimal
  Wide unit = 1;                                // a unit in the value's last place, in those units
  for (int place = 0; place < places; ++place) unit *= 10;
  const Wide written = static_cast<Wide>(digits) << shift;
  const Wide exact = static_cast<Wide>(mantissa) * unit;
  const Wide off = written > exact ? written - exact : exact - written;
  if (off >= unit) return false;
  // Just above a power of two the interval reaches half as far below.
  const unsigned half = written < exact && mantissa == uint64_t{1} << 52 ? 16 : 32;  // in 1/64 of a unit
  const Wide step = static_cast<Wide>(1) << shift;  // between digits of as many places
  if (64 * off + unit > half * unit || 64 * off + unit >= 32 * step) return false;
  out.append(text, static_cast<size_t>(end - text));
  return true;
}

void AppendReal(TextBuffer& out, double value) {
  if (!std::isfinite(value)) return void(out += "null");
  if (AppendShortDecimal(out, value) || AppendStandardDigits(out, value)) return;
  // The value's own dump, so that a number prints as the value dumps it.
  out += vxjson::Dump(json(value));
}

// A class's keys in the order they are written: each member's place among the sorted
// names of all its members and the class key, found once per class and thread.
struct KeyOrder {
  std::vector<const char*> visited;  // member names in visiting order
  std::vector<uint16_t> place;       // place of visited[i] among the sorted keys
  std::vector<std::string> sorted;   // the distinct keys, sorted
  std::vector<std::string> written;  // each as it is written before its value: ,"Key":
  uint16_t classPlace = 0;
};

class NameCollector final : public CVXMemberVisitor {
 public:
  explicit NameCollector(std::vector<const char*>& names) : m_names(names) {}
  void Integer(const char* name, CNullable<int64_t>&, int64_t, int64_t) override { m_names.push_back(name); }
  void Real(const char* name, CNullable<double>&) override { m_names.push_back(name); }
  void Boolean(const char* name, CNullable<bool>&) override { m_names.push_back(name); }
  void Time(const char* name, CNullable<_STSystemTime>&) override { m_names.push_back(name); }
  void Text(const char* name, CVXText&) override { m_names.push_back(name); }
  void Child(const char* name, CVXChildSlot&) override { m_names.push_back(name); }
  void List(const char* name, CVXListSlot&) override { m_names.push_back(name); }
  void Integers(const char* name, std::vector<int32_t>&) override { m_names.push_back(name); }
  void Texts(const char* name, CVXTextList&) override { m_names.push_back(name); }

 private:
  std::vector<const char*>& m_names;
};

KeyOrder MakeKeyOrder(CVXObject& object) {
  KeyOrder order;
  NameCollector collector(order.visited);
  object.Accept(collector);
  std::set<std::string> keys(order.visited.begin(), order.visited.end());
  keys.insert(kClassKey);
  order.sorted.assign(keys.begin(), keys.end());
  const auto placeOf = [&](const char* name) {
    return static_cast<uint16_t>(std::lower_bound(order.sorted.begin(), order.sorted.end(), name) - order.sorted.begin());
  };
  for (const char* name : order.visited) order.place.push_back(placeOf(name));
  order.classPlace = placeOf(kClassKey);
  for (const std::string& key : order.sorted) order.written.push_back(",\"" + key + "\":");
  return order;
}

// Shared by all threads behind a lock rather than kept per thread: a thread's own objects
// with destructors crash the Windows build of this library when the thread ends. An order,
// once made, never changes, and the map's nodes stay where they are as it grows.
const KeyOrder& SharedKeyOrderOf(CVXObject& object) {
  static std::mutex lock;
  static std::unordered_map<const void*, KeyOrder> orders;
  const std::lock_guard<std::mutex> held(lock);
  auto [found, fresh] = orders.try_emplace(object.ElementName());
  if (fresh) found->second = MakeKeyOrder(object);
  return found->second;
}

// The orders this thread used last, found again without the lock: an object and its children
// are of a handful of classes. Plain pointers, which need no destructor when the thread ends.
struct RecentOrder {
  const void* element;
  const KeyOrder* order;
};
constexpr size_t kRecentOrders = 8;
thread_local RecentOrder t_recentOrders[kRecentOrders] = {};
thread_local size_t t_nextRecentOrder = 0;

const KeyOrder& KeyOrderOf(CVXObject& object) {
  const void* element = object.ElementName();
  for (const RecentOrder& recent : t_recentOrders)
    if (recent.element == element) return *recent.order;
  const KeyOrder& order = SharedKeyOrderOf(object);
  t_recentOrders[t_nextRecentOrder] = {element, &order};
  t_nextRecentOrder = (t_nextRecentOrder + 1) % kRecentOrders;
  return order;
}

// The time fields in key order, each with what is written before its value: the brace or
// comma and its key.
struct TimeKey {
  int field;
  std::string written;
};
const std::vector<TimeKey>& TimeKeysSorted() {
  static const std::vector<TimeKey> keys = [] {
    std::vector<TimeKey> sorted;
    for (int i = 0; i < vxtime::kFieldCount; ++i) sorted.push_back({i, std::string("\"") + vxtime::kFieldNames[i] + "\":"});
    std::sort(sorted.begin(), sorted.end(), [](const TimeKey& a, const TimeKey& b) { return a.written < b.written; });
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i].written.insert(0, 1, i == 0 ? '{' : ',');
    return sorted;
  }();
  return keys;
}

// A time as one object of its fields, formed on the stack and appended at once.
void AppendTime(TextBuffer& out, _STSystemTime time) {
  char text[160];  // the keys with their brace and commas (81 bytes) and eight fields of five digits
  char* end = text;
  for (const TimeKey& key : TimeKeysSorted()) {
    std::memcpy(end, key.written.data(), key.written.size());
    end = std::to_chars(end + key.written.size(), text + sizeof text, *vxtime::Field(time, key.field)).ptr;
  }
  *end++ = '}';
  out.append(text, static_cast<size_t>(end - text));
}

// What one object being written holds: its members' values as text, by key place. One per
// depth of nesting, lent to one write at a time from a pool so that nothing is allocated
// once they have grown.
struct ObjectScratch {
  TextBuffer values;
  struct Piece {
    bool present = false;
    size_t begin = 0;
    size_t end = 0;
  };
  std::vector<Piece> pieces;
};
using ObjectScratches = std::deque<ObjectScratch>;  // by depth; growing keeps the outer ones in place

// Scratches for the writes in progress, lent out and given back whole. A pool behind a lock,
// not a thread's own: those crash the Windows build of this library when the thread ends.
class ScratchPool {
 public:
  std::unique_ptr<ObjectScratches> Take() {
    const std::lock_guard<std::mutex> held(m_lock);
    if (m_free.empty()) return std::make_unique<ObjectScratches>();
    std::unique_ptr<ObjectScratches> taken = std::move(m_free.back());
    m_free.pop_back();
    return taken;
  }
  void Give(std::unique_ptr<ObjectScratches> scratches) {
    const std::lock_guard<std::mutex> held(m_lock);
    m_free.push_back(std::move(scratches));
  }

 private:
  std::mutex m_lock;
  std::vector<std::unique_ptr<ObjectScratches>> m_free;
};

ScratchPool& Scratches() {
  static ScratchPool pool;
  return pool;
}

// The scratches of the write this thread is doing; a plain pointer, which needs no
// destructor when the thread ends.
thread_local ObjectScratches* t_scratches = nullptr;

// Room for count more bytes at the end of out, written at once: the caller's text at the
// outermost object, the values of the object around it inside.
char* Extend(std::string& out, size_t count) {
  const size_t start = out.size();
  out.resize(start + count);
  return out.data() + start;
}
char* Extend(TextBuffer& out, size_t count) { return out.Extend(count); }

template <class Out>
void AppendObject(CVXObject& object, Out& out, const vxjson::MaskedText* masked, const char* declaredElement,
                  size_t depth);

class LineWriter final : public CVXMemberVisitor {
 public:
  LineWriter(const KeyOrder& order, ObjectScratch& scratch, const vxjson::MaskedText* masked, size_t depth)
      : m_order(order), m_scratch(scratch), m_masked(masked), m_depth(depth) {
    m_scratch.values.clear();
    m_scratch.pieces.assign(order.sorted.size(), {});
  }

  // False when the object visited its members otherwise than its class did the first time.
  bool inOrder() const { return m_inOrder && m_next == m_order.visited.size(); }

  void Integer(const char* name, CNullable<int64_t>& value, int64_t, int64_t) override {
    if (Begin(name, value.HasValue())) AppendInteger(Values(), value.GetValueOrDefault()), End();
  }
  void Real(const char* name, CNullable<double>& value) override {
    if (Begin(name, value.HasValue())) AppendReal(Values(), value.GetValueOrDefault()), End();
  }
  void Boolean(const char* name, CNullable<bool>& value) override {
    if (Begin(name, value.HasValue())) Values() += value.GetValueOrDefault() ? "true" : "false", End();
  }
  void Time(const char* name, CNullable<_STSystemTime>& value) override {
    if (Begin(name, value.HasValue())) AppendTime(Values(), value), End();
  }
  void Text(const char* name, CVXText& text) override {
    if (!Begin(name, text.Get() != nullptr)) return;
    const bool hidden = m_masked != nullptr && std::strcmp(name, m_masked->key) == 0;
    AppendText(Values(), hidden ? m_masked->mask : text.Get());
    End();
  }
  void Child(const char* name, CVXChildSlot& child) override {
    CVXObject* object = child.Get();
    if (!Begin(name, object != nullptr)) return;
    AppendObject(*object, Values(), m_masked, child.DeclaredElement(), m_depth + 1);
    End();
  }
  void List(const char* name, CVXListSlot& list) override {
    if (!Begin(name, list.Size() != 0)) return;
    const char* declared = list.DeclaredElement();
    for (size_t i = 0; i < list.Size(); ++i) {
      Values() += i == 0 ? '[' : ',';
      if (CVXObject* element = list.At(i)) AppendObject(*element, Values(), m_masked, declared, m_depth + 1);
      else Values() += "null";
    }
    Values() += ']';
    End();
  }
  void Integers(const char* name, std::vector<int32_t>& values) override {
    if (!Begin(name, !values.empty())) return;
    for (size_t i = 0; i < values.size(); ++i) {
      Values() += i == 0 ? '[' : ',';
      AppendInteger(Values(), values[i]);
    }
    Values() += ']';
    End();
  }
  void Texts(const char* name, CVXTextList& texts) override {
    if (!Begin(name, !texts.empty())) return;
    for (size_t i = 0; i < texts.size(); ++i) {
      Values() += i == 0 ? '[' : ',';
      if (texts[i] != nullptr) AppendText(Values(), texts[i]);
      else Values() += "null";
    }
    Values() += ']';
    End();
  }

  void ClassKey(const char* element) {
    ObjectScratch::Piece& piece = m_scratch.pieces[m_order.classPlace];
    piece.present = true;
    piece.begin = Values().size();
    AppendText(Values(), element);
    piece.end = Values().size();
  }

 private:
  TextBuffer& Values() { return m_scratch.values; }

  // Takes the member's place; true when its value is to be written.
  bool Begin(const char* name, bool present) {
    const size_t index = m_next++;
    if (index >= m_order.visited.size() ||
        (m_order.visited[index] != name && std::strcmp(m_order.visited[index], name) != 0))
      m_inOrder = false;
    if (!present || !m_inOrder) return false;
    m_current = &m_scratch.pieces[m_order.place[index]];
    m_current->present = true;
    m_current->begin = Values().size();
    return true;
  }
  void End() { m_current->end = Values().size(); }

  const KeyOrder& m_order;
  ObjectScratch& m_scratch;
  const vxjson::MaskedText* m_masked;
  size_t m_depth;
  size_t m_next = 0;
  bool m_inOrder = true;
  ObjectScratch::Piece* m_current = nullptr;
};

// Writes the object with the given key order; false, and nothing written, when the object
// visits other members than the order holds.
template <class Out>
bool AppendInOrder(CVXObject& object, const KeyOrder& order, Out& out, const vxjson::MaskedText* masked,
                   const char* declaredElement, size_t depth) {
  ObjectScratches& scratches = *t_scratches;
  if (scratches.size() <= depth) scratches.resize(depth + 1);
  ObjectScratch& scratch = scratches[depth];
  LineWriter writer(order, scratch, masked, depth);
  object.Accept(writer);
  if (!writer.inOrder()) return false;
  if (declaredElement != nullptr && std::string_view(object.ElementName()) != declaredElement)
    writer.ClassKey(object.ElementName());
  // The object's length is known before it is written: the buffer grows once, then each key
  // and value is copied in, the first key's comma becoming the opening brace.
  size_t length = 1;  // the closing brace
  for (size_t place = 0; place < scratch.pieces.size(); ++place) {
    const ObjectScratch::Piece& piece = scratch.pieces[place];
    if (piece.present) length += order.written[place].size() + (piece.end - piece.begin);
  }
  char* const start = Extend(out, length == 1 ? 2 : length);
  if (length == 1) return std::memcpy(start, "{}", 2), true;
  char* at = start;
  for (size_t place = 0; place < scratch.pieces.size(); ++place) {
    const ObjectScratch::Piece& piece = scratch.pieces[place];
    if (!piece.present) continue;
    const std::string& key = order.written[place];
    std::memcpy(at, key.data(), key.size());
    std::memcpy(at + key.size(), scratch.values.data() + piece.begin, piece.end - piece.begin);
    at += key.size() + (piece.end - piece.begin);
  }
  *at = '}';
  *start = '{';
  return true;
}

template <class Out>
void AppendObject(CVXObject& object, Out& out, const vxjson::MaskedText* masked, const char* declaredElement,
                  size_t depth) {
  if (AppendInOrder(object, KeyOrderOf(object), out, masked, declaredElement, depth)) return;
  // Members other than the class showed before: this object's own order.
  AppendInOrder(object, MakeKeyOrder(object), out, masked, declaredElement, depth);
}

}  // namespace

namespace vxjson {

void AppendJson(CVXObject& object, std::string& out, const vxjson::MaskedText* masked) {
  // Lent for this write, and given back also when the write throws.
  struct Lent {
    std::unique_ptr<ObjectScratches> scratches = Scratches().Take();
    ObjectScratches* outer = std::exchange(t_scratches, scratches.get());
    ~Lent() {
      t_scratches = outer;
      Scratches().Give(std::move(scratches));
    }
  } lent;
  AppendObject(object, out, masked, nullptr, 0);
}

}  // namespace vxjson
