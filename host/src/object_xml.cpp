// XML files of data-object containers, through the member visitor, on pugixml.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <pugixml.hpp>

#include "object_time.h"
#include "vxhost/os.h"
#include "vxhost/xml.h"

namespace {

// Turns a container into XML and back by having the object present its members to a visitor:
// Writer creates nodes as it is called, Reader looks nodes up by the same names. Scalars and
// single texts become attributes, while times, children and lists become child elements. Nested
// objects recurse through WriteElement and ReadElement, each with a visitor of its own. Loading
// parses the whole file, fills a fresh container and assigns it to this one only if no error was
// recorded; saving builds the full text in memory before the file is touched.
constexpr const char* kIntegerElement = "Value";
constexpr const char* kTextElement = "Text";


// Unset values, null texts and empty lists leave no trace in the output, and Reader leaves a
// member alone when its name is absent, so "not set" stays distinct from zero or an empty text.
class Writer final : public CVXMemberVisitor {
 public:
  explicit Writer(pugi::xml_node node) : m_node(node) {}

  static void WriteElement(pugi::xml_node parent, CVXObject& object) {
    Writer writer(parent.append_child(object.ElementName()));
    object.Accept(writer);
  }

  // The bounds are applied only when reading.
  void Integer(const char* name, CNullable<int64_t>& value, int64_t, int64_t) override {
    if (value.HasValue()) m_node.append_attribute(name).set_value(static_cast<long long>(value.GetValueOrDefault()));
  }
  void Real(const char* name, CNullable<double>& value) override {
    if (!value.HasValue()) return;
    char text[40];
    // Seventeen significant digits are enough to get the same double back; 0.1 becomes
    // 0.10000000000000001. The longest finite result has 24 characters, so 40 bytes hold it.
    std::snprintf(text, sizeof text, "%.17g", value.GetValueOrDefault());
    m_node.append_attribute(name).set_value(text);
  }
  void Boolean(const char* name, CNullable<bool>& value) override {
    if (value.HasValue()) m_node.append_attribute(name).set_value(value.GetValueOrDefault() ? "true" : "false");
  }
  void Time(const char* name, CNullable<_STSystemTime>& value) override {
    if (!value.HasValue()) return;
    // Field needs a modifiable structure, hence the local copy.
    _STSystemTime time = value;
    pugi::xml_node node = m_node.append_child(name);
    for (int i = 0; i < vxtime::kFieldCount; ++i) node.append_attribute(vxtime::kFieldNames[i]).set_value(*vxtime::Field(time, i));
  }
  void Text(const char* name, CVXText& text) override {
    if (text.Get()) m_node.append_attribute(name).set_value(text.Get());
  }
  // Two levels are written: an element named after the member, and inside it one named after the
  // object. Reader needs the inner name to choose which class to create.
  void Child(const char* name, CVXChildSlot& child) override {
    if (CVXObject* object = child.Get()) WriteElement(m_node.append_child(name), *object);
  }
  void List(const char* name, CVXListSlot& list) override {
    if (list.Size() == 0) return;
    pugi::xml_node node = m_node.append_child(name);
    for (size_t i = 0; i < list.Size(); ++i)
      if (CVXObject* element = list.At(i)) WriteElement(node, *element);
  }
  void Integers(const char* name, std::vector<int32_t>& values) override {
    if (values.empty()) return;
    pugi::xml_node node = m_node.append_child(name);
    for (int32_t v : values) node.append_child(kIntegerElement).text().set(v);
  }
  void Texts(const char* name, CVXTextList& texts) override {
    if (texts.empty()) return;
    pugi::xml_node node = m_node.append_child(name);
    // A null entry becomes an empty element, so the entries after it keep their positions.
    for (const char* text : texts) node.append_child(kTextElement).text().set(text ? text : "");
  }

 private:
  pugi::xml_node m_node;
};

// Only the first error is kept. The visit cannot be broken off, so after an error Attribute and
// ChildNode find nothing and the remaining member calls do no work.
class Reader final : public CVXMemberVisitor {
 public:
  Reader(pugi::xml_node node, std::string path) : m_node(node), m_path(std::move(path)) {}
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }

  // The path ends in a dot and is put before member names in messages. The result is empty on
  // success.
  static std::string ReadElement(pugi::xml_node node, CVXObject& object, const std::string& path) {
    Reader reader(node, path);
    object.Accept(reader);
    // This must follow Accept, because the visit is what collects the known names.
    reader.CheckUnknown();
    return reader.error();
  }

  void Integer(const char* name, CNullable<int64_t>& value, int64_t min, int64_t max) override {
    const char* text = Attribute(name);
    if (!text) return;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    // An empty text needs its own test, since strtoll then stops at the terminating zero as it
    // does after a good number. The ERANGE test matters when max is the largest 64-bit value: an
    // overflowing text is clamped to exactly that and would pass the range check.
    if (*text == '\0' || *end != '\0' || errno == ERANGE || v < min || v > max)
      return Fail(name, "expected an integer from " + std::to_string(min) + " to " + std::to_string(max));
    value = static_cast<int64_t>(v);
  }
  void Real(const char* name, CNullable<double>& value) override {
    const char* text = Attribute(name);
    if (!text) return;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*text == '\0' || *end != '\0') return Fail(name, "expected a number");
    value = v;
  }
  void Boolean(const char* name, CNullable<bool>& value) override {
    const char* text = Attribute(name);
    if (!text) return;
    const std::string_view v(text);
    if (v == "true" || v == "1") value = true;
    else if (v == "false" || v == "0") value = false;
    else Fail(name, "expected true or false");
  }
  void Time(const char* name, CNullable<_STSystemTime>& value) override {
    pugi::xml_node node = ChildNode(name);
    if (!node) return;
    _STSystemTime time;
    for (pugi::xml_attribute attribute : node.attributes()) {
      int index = 0;
      while (index < vxtime::kFieldCount && std::string_view(attribute.name()) != vxtime::kFieldNames[index]) ++index;
      char* end = nullptr;
      const unsigned long v = std::strtoul(attribute.value(), &end, 10);
      // The index is tested before Field uses it, as an unknown name leaves it at kFieldCount, one
      // past the last entry. A bad field returns before the member is assigned.
      if (index == vxtime::kFieldCount || *attribute.value() == '\0' || *end != '\0' || v > 0xFFFF)
        return Fail(std::string(name) + "." + attribute.name(), "expected a time field from 0 to 65535");
      *vxtime::Field(time, index) = static_cast<uint16_t>(v);
    }
    value = time;
  }
  void Text(const char* name, CVXText& text) override {
    if (const char* value = Attribute(name)) text.Set(value);
  }
  void Child(const char* name, CVXChildSlot& child) override {
    pugi::xml_node node = ChildNode(name);
    if (!node) return;
    pugi::xml_node element = node.first_child();
    // The parser drops comments and whitespace between tags by default, so indentation does not
    // count as a sibling here.
    if (!element || element.next_sibling()) return Fail(name, "expected one element");
    ReadInto(element, child.Make(element.name()), m_path + name);
  }
  void List(const char* name, CVXListSlot& list) override {
    pugi::xml_node node = ChildNode(name);
    if (!node) return;
    size_t index = 0;
    for (pugi::xml_node element : node.children()) {
      if (!ok()) return;
      if (element.type() != pugi::node_element) continue;
      // The index counts elements only and starts at 0, so an error in the third one reads like
      // "Name[2].Member".
      ReadInto(element, list.Append(element.name()), m_path + name + "[" + std::to_string(index++) + "]");
    }
  }
  void Integers(const char* name, std::vector<int32_t>& values) override {
    pugi::xml_node node = ChildNode(name);
    if (!node) return;
    // Collected separately so that a bad entry leaves the member's list unchanged.
    std::vector<int32_t> read;
    for (pugi::xml_node element : node.children(kIntegerElement)) {
      char* end = nullptr;
      errno = 0;
      const long long v = std::strtoll(element.text().get(), &end, 10);
      if (*element.text().get() == '\0' || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return Fail(name, "expected 32-bit integers");
      read.push_back(static_cast<int32_t>(v));
    }
    values = std::move(read);
  }
  void Texts(const char* name, CVXTextList& texts) override {
    pugi::xml_node node = ChildNode(name);
    if (!node) return;
    CVXTextList read;
    for (pugi::xml_node element : node.children(kTextElement)) {
      char* copy = nullptr;
      COsString::Copy(element.text().get(), &copy);
      read.push_back(copy);
    }
    texts = read;
  }

 private:
  // A null object means the slot made nothing for this element name. The path is already complete,
  // so Fail must not add m_path again: "A." and "A.B" would give "A.A.B".
  void ReadInto(pugi::xml_node element, CVXObject* object, const std::string& path) {
    if (!object) return Fail(path, std::string("unknown element <") + element.name() + ">", false);
    std::string error = ReadElement(element, *object, path + ".");
    // The nested reader's message already carries its full path and is taken over as it is.
    if (!error.empty() && ok()) m_error = error;
  }
  // The name is recorded even if the attribute is absent. A null result means either absent or an
  // earlier error, and callers treat both as nothing to read.
  const char* Attribute(const char* name) {
    if (!ok()) return nullptr;
    m_seen.insert(name);
    pugi::xml_attribute attribute = m_node.attribute(name);
    return attribute ? attribute.value() : nullptr;
  }
  pugi::xml_node ChildNode(const char* name) {
    if (!ok()) return {};
    m_seen.insert(name);
    return m_node.child(name);
  }
  // Refuses names no member asked for, so a misspelt member is reported rather than silently
  // ignored.
  void CheckUnknown() {
    if (!ok()) return;
    for (pugi::xml_attribute attribute : m_node.attributes())
      if (!m_seen.count(attribute.name())) return Fail(attribute.name(), "unknown attribute");
    for (pugi::xml_node child : m_node.children())
      if (child.type() == pugi::node_element && !m_seen.count(child.name()))
        return Fail(child.name(), "unknown element");
  }
  void Fail(const std::string& key, const std::string& what, bool relative = true) {
    if (ok()) m_error = (relative ? m_path + key : key) + ": " + what;
  }

  pugi::xml_node m_node;
  std::string m_path;
  // The transparent comparison lets count take a plain C string without building a std::string.
  std::set<std::string, std::less<>> m_seen;
  std::string m_error;
};

// Line number of a byte offset, for error messages.
int LineOf(const unsigned char* data, int64_t size, ptrdiff_t offset) {
  int line = 1;
  for (int64_t i = 0; i < size && i < offset; ++i) line += data[i] == '\n';
  return line;
}

}  // namespace

bool CXMLSAXObject::DeSerializeFromFile(const char* path) {
  m_error.clear();
  const std::string where = path ? path : "(null)";
  unsigned char* raw = nullptr;
  int64_t size = 0;
  if (path == nullptr || COsFile::Read(path, "rb", &raw, &size) < 0) {
    m_error = where + ": cannot read the file";
    return false;
  }
  // COsFile::Read allocates with new[], so the array form must free it.
  std::unique_ptr<unsigned char[]> data(raw);
  pugi::xml_document document;
  // Character references only: no DTD, no entity expansion.
  const unsigned options = (pugi::parse_default | pugi::parse_doctype) & ~pugi::parse_wconv_attribute;
  // load_buffer parses a copy, so data still holds the original bytes when LineOf counts lines.
  // With parse_wconv_attribute off, tabs and line breaks in attribute texts are not turned into
  // spaces.
  const pugi::xml_parse_result parsed = document.load_buffer(data.get(), static_cast<size_t>(size), options, pugi::encoding_utf8);
  if (!parsed) {
    m_error = where + ": line " + std::to_string(LineOf(data.get(), size, parsed.offset)) + ": " + parsed.description();
    return false;
  }
  // The parser would drop the declaration without parse_doctype, and this loop would find nothing
  // to refuse.
  for (pugi::xml_node node : document.children()) {
    if (node.type() == pugi::node_doctype) {
      m_error = where + ": a document type declaration is not accepted";
      return false;
    }
  }
  pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) != ElementName()) {
    m_error = where + ": root element <" + root.name() + "> is not <" + ElementName() + ">";
    return false;
  }
  // Read into a fresh container so that a refused file leaves this one as it was.
  std::unique_ptr<CVXObject> fresh(CVXObjectRegistry::Create(ElementName()));
  if (!fresh) {
    m_error = std::string("class ") + ClassName() + " is not registered";
    return false;
  }
  const std::string error = Reader::ReadElement(root, *fresh, std::string(ElementName()) + ".");
  if (!error.empty()) {
    m_error = where + ": " + error;
    return false;
  }
  Assign(*fresh);
  return true;
}

bool CXMLSAXObject::SerializeToFile(const char* path) { return Serialize(path, false); }

bool CXMLSAXObject::SerializeToOwnerOnlyFile(const char* path) { return Serialize(path, true); }

bool CXMLSAXObject::Serialize(const char* path, bool ownerOnly) {
  m_error.clear();
  pugi::xml_document document;
  Writer::WriteElement(document, *this);
  std::ostringstream text;
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  const std::string bytes = text.str();
  int64_t written = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto length = static_cast<int64_t>(bytes.size());
  if (path == nullptr || (ownerOnly ? COsFile::WriteOwnerOnly(path, data, length, &written)
                                    : COsFile::Write(path, "wb", data, length, &written)) < 0) {
    m_error = std::string(path ? path : "(null)") + ": cannot write the file";
    return false;
  }
  return true;
}
