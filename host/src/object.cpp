// The data-object mechanism's out-of-line parts: texts, text lists and the class registry.
#include "vxhost/object.h"

#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

// Gives data objects their element name, texts that own their characters, and creation by name.
// CVXText and CVXTextList copy deeply through CopyText and release with delete[], so copies do not
// share a text. Create looks up the factories that Register entered, under the same lock.
CVXObject::~CVXObject() = default;

void CVXObject::Accept(CVXMemberVisitor&) {}

const char* CVXObject::ElementName() const {
  const char* name = ClassName();
  // The longer prefix goes first: "CVXObjectItem" gives "Item", while "CVXObject" itself has
  // nothing left after it and falls to "CVX", giving "Object".
  for (const char* prefix : {"CVXObject", "CVX"}) {
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) == 0 && name[length] != '\0') return name + length;
  }
  return name;
}

CVXMemberVisitor::~CVXMemberVisitor() = default;

namespace {
char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}
}  // namespace

CVXText::CVXText(const CVXText& other) : m_text(CopyText(other.m_text)) {}

CVXText& CVXText::operator=(const CVXText& other) {
  if (this != &other) Set(other.m_text);
  return *this;
}

CVXText::~CVXText() { delete[] m_text; }

void CVXText::Set(const char* text) {
  // Copying before the delete lets Set take the object's own text and keeps the old one if the
  // allocation throws.
  char* copy = CopyText(text);
  delete[] m_text;
  m_text = copy;
}

CVXTextList::CVXTextList(const CVXTextList& other) : std::vector<char*>() {
  reserve(other.size());
  for (const char* text : other) push_back(CopyText(text));
}

CVXTextList& CVXTextList::operator=(const CVXTextList& other) {
  if (this != &other) {
    CVXTextList copy(other);
    Clear();
    // Clear has emptied this list, so copy leaves with no texts to free.
    swap(copy);
  }
  return *this;
}

CVXTextList::~CVXTextList() { Clear(); }

void CVXTextList::Clear() {
  for (char* text : *this) delete[] text;
  clear();
}

namespace {
// Classes register while libraries load; objects are made by name from many threads at once
// (every scale's sync reads its stored objects), so making one takes the lock shared.
struct Registry {
  std::shared_mutex mutex;
  std::map<std::string, CVXObjectRegistry::Factory, std::less<>> factories;
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}
}  // namespace

bool CVXObjectRegistry::Register(const char* elementName, Factory factory) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // A name already present keeps its first factory and yields false.
  return registry.factories.emplace(elementName, factory).second;
}

CVXObject* CVXObjectRegistry::Create(const char* elementName) {
  if (elementName == nullptr) return nullptr;
  Registry& registry = TheRegistry();
  Factory factory = nullptr;
  {
    std::shared_lock lock(registry.mutex);
    const auto found = registry.factories.find(std::string_view(elementName));
    if (found != registry.factories.end()) factory = found->second;
  }
  return factory ? factory() : nullptr;
}
