#include "driver/object_fields.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace n27 {
namespace {

// Deep enough for every host class; stops a class that holds its own kind.
constexpr int kMaxDepth = 8;

template <class T>
bool RangeOf(int64_t min, int64_t max) {
  return min == static_cast<int64_t>(std::numeric_limits<T>::min()) && max == static_cast<int64_t>(std::numeric_limits<T>::max());
}

std::string IntegerType(int64_t min, int64_t max) {
  if (RangeOf<int8_t>(min, max)) return "int8";
  if (RangeOf<uint8_t>(min, max)) return "uint8";
  if (RangeOf<int16_t>(min, max)) return "int16";
  if (RangeOf<uint16_t>(min, max)) return "uint16";
  if (RangeOf<int32_t>(min, max)) return "int32";
  if (RangeOf<uint32_t>(min, max)) return "uint32";
  return "int64";
}

class FieldLister final : public CVXMemberVisitor {
 public:
  FieldLister(std::string prefix, int depth, std::vector<ObjectField>& fields)
      : m_prefix(std::move(prefix)), m_depth(depth), m_fields(fields) {}

  void Integer(const char* name, CNullable<int64_t>&, int64_t min, int64_t max) override { Add(name, IntegerType(min, max)); }
  void Real(const char* name, CNullable<double>&) override { Add(name, "real"); }
  void Boolean(const char* name, CNullable<bool>&) override { Add(name, "boolean"); }
  void Time(const char* name, CNullable<_STSystemTime>&) override { Add(name, "time"); }
  void Text(const char* name, CVXText&) override { Add(name, "text"); }
  void Integers(const char* name, std::vector<int32_t>&) override { Add(name, "list of integers"); }
  void Texts(const char* name, CVXTextList&) override { Add(name, "list of texts"); }
  void Child(const char* name, CVXChildSlot& child) override {
    Add(name, "object");
    // The visited object is a fresh one: the member made here is the declared class's.
    if (CVXObject* made = child.Get() ? child.Get() : child.Make(child.DeclaredElement())) Descend(*made, m_prefix + name + ".");
  }
  void List(const char* name, CVXListSlot& list) override {
    Add(name, "list of objects");
    if (CVXObject* entry = list.Size() > 0 ? list.At(0) : list.Append(list.DeclaredElement()))
      Descend(*entry, m_prefix + name + "[].");
  }

 private:
  void Add(const char* name, std::string type) { m_fields.push_back({m_prefix + name, std::move(type)}); }
  void Descend(CVXObject& object, std::string prefix) {
    if (m_depth >= kMaxDepth) return;
    FieldLister inner(std::move(prefix), m_depth + 1, m_fields);
    object.Accept(inner);
  }

  std::string m_prefix;
  int m_depth;
  std::vector<ObjectField>& m_fields;
};

}  // namespace

std::vector<ObjectField> FieldsOf(CVXObject& object) {
  // Listing makes members on the object it visits, so it visits a copy.
  const std::unique_ptr<CVXObject> copy(object.Clone());
  std::vector<ObjectField> fields;
  FieldLister lister("", 0, fields);
  copy->Accept(lister);
  return fields;
}

std::string KeyOf(CVXObject& object) {
  const std::vector<ObjectField> fields = FieldsOf(object);
  return fields.empty() ? "" : fields.front().key;
}

}  // namespace n27
