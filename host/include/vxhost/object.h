// The host data-object mechanism.
//
// Each data class lists its properties once, in an X-macro; VX_OBJECT_BODY turns the list
// into storage, the host's accessors and one member visitor. Copying is the members' own
// deep copy; XML, JSON and freeing work through the visitor and the members' destructors.
//
//   #define CVXObjectTare_MEMBERS(P)  P(VALUE, int32_t, TareID)  P(CHILD, CVXObjectTareWeight, TareWeight)
//   class VXHOST_API CVXObjectTare : public CVXObject {
//     VX_OBJECT_BODY(CVXObjectTare, CVXObject, CVXObjectTare_MEMBERS)
//   };
//
// Member kinds and the host's conventions for them:
//   VALUE(T, Name)   CNullable<T> Name() const;          void Name(const CNullable<T>&)
//   TEXT(_, Name)    char* Name() const (owned, null when unset); void Name(const char*) copies
//   CHILD(T, Name)   T* Name() const (owned, null when absent);  void Name(const T*) copies
//   LIST(T, Name)    std::vector<T*>* Name(): appended elements belong to the parent
//   VALUES(T, Name)  std::vector<T>* Name()
//   TEXTS(_, Name)   std::vector<char*>* Name(): appended new[] texts belong to the parent
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vxhost/export.h"
#include "vxhost/nullable.h"

class CVXXMLSAX;  // the host's XML reader; the plug-in always passes null
class CVXMemberVisitor;

class VXHOST_API CVXObject {
 public:
  CVXObject() = default;
  CVXObject(const CVXObject&) = default;
  CVXObject& operator=(const CVXObject&) = default;
  virtual ~CVXObject();
  virtual const char* ClassName() const = 0;
  virtual CVXObject* Clone() const = 0;
  // Replaces this object's members with a copy of other's (other must be of this class).
  virtual void Assign(const CVXObject& other) = 0;
  virtual void Accept(CVXMemberVisitor& visitor);
  // The element name of the XML form: the class name without its CVXObject prefix.
  const char* ElementName() const;
};

// An owned, NUL-terminated text (null when unset).
class VXHOST_API CVXText {
 public:
  CVXText() = default;
  CVXText(const CVXText& other);
  CVXText& operator=(const CVXText& other);
  ~CVXText();
  char* Get() const { return m_text; }
  void Set(const char* text);

 private:
  char* m_text = nullptr;
};

// An owned child object, copied on set.
template <class T>
class CVXChild {
 public:
  CVXChild() = default;
  CVXChild(const CVXChild& other) { Set(other.m_child); }
  CVXChild& operator=(const CVXChild& other) {
    if (this != &other) Set(other.m_child);
    return *this;
  }
  ~CVXChild() { delete m_child; }
  T* Get() const { return m_child; }
  void Set(const T* child) {
    T* copy = child ? static_cast<T*>(child->Clone()) : nullptr;
    delete m_child;
    m_child = copy;
  }
  void Adopt(T* child) {
    delete m_child;
    m_child = child;
  }

 private:
  T* m_child = nullptr;
};

// A list of child objects owned by the parent.
template <class T>
class CVXObjectList : public std::vector<T*> {
 public:
  CVXObjectList() = default;
  CVXObjectList(const CVXObjectList& other) : std::vector<T*>() { CopyFrom(other); }
  CVXObjectList& operator=(const CVXObjectList& other) {
    if (this != &other) {
      Clear();
      CopyFrom(other);
    }
    return *this;
  }
  ~CVXObjectList() { Clear(); }
  void Clear() {
    for (T* element : *this) delete element;
    this->clear();
  }

 private:
  void CopyFrom(const CVXObjectList& other) {
    this->reserve(other.size());
    for (const T* element : other) this->push_back(element ? static_cast<T*>(element->Clone()) : nullptr);
  }
};

// A list of new[] texts owned by the parent.
class VXHOST_API CVXTextList : public std::vector<char*> {
 public:
  CVXTextList() = default;
  CVXTextList(const CVXTextList& other);
  CVXTextList& operator=(const CVXTextList& other);
  ~CVXTextList();
  void Clear();
};

// Type-erased access to a child member or a list member, for the visitors.
class CVXChildSlot {
 public:
  virtual CVXObject* Get() = 0;
  // Creates an object of the member's class (or of the registered class elementName,
  // which must derive from it), stores it and returns it; null when it cannot.
  virtual CVXObject* Make(const char* elementName) = 0;
  virtual const char* DeclaredElement() const = 0;

 protected:
  ~CVXChildSlot() = default;
};

class CVXListSlot {
 public:
  virtual size_t Size() const = 0;
  virtual CVXObject* At(size_t index) = 0;
  virtual CVXObject* Append(const char* elementName) = 0;  // as CVXChildSlot::Make
  virtual const char* DeclaredElement() const = 0;

 protected:
  ~CVXListSlot() = default;
};

// What a visitor sees of each member. Integers and enumerations of every width arrive as
// 64-bit values with the range of their declared type.
class VXHOST_API CVXMemberVisitor {
 public:
  virtual ~CVXMemberVisitor();
  virtual void Integer(const char* name, CNullable<int64_t>& value, int64_t min, int64_t max) = 0;
  virtual void Real(const char* name, CNullable<double>& value) = 0;
  virtual void Boolean(const char* name, CNullable<bool>& value) = 0;
  virtual void Time(const char* name, CNullable<_STSystemTime>& value) = 0;
  virtual void Text(const char* name, CVXText& text) = 0;
  virtual void Child(const char* name, CVXChildSlot& child) = 0;
  virtual void List(const char* name, CVXListSlot& list) = 0;
  virtual void Integers(const char* name, std::vector<int32_t>& values) = 0;
  virtual void Texts(const char* name, CVXTextList& texts) = 0;
};

// Creates data objects by element name (for the XML and JSON readers).
class VXHOST_API CVXObjectRegistry {
 public:
  using Factory = CVXObject* (*)();
  static bool Register(const char* elementName, Factory factory);
  static CVXObject* Create(const char* elementName);  // null when unknown
};

namespace vxobject {

// The integer type whose range a value property of type T has.
template <class T, bool = std::is_enum_v<T>>
struct IntegerOf { using type = T; };
template <class T>
struct IntegerOf<T, true> { using type = std::underlying_type_t<T>; };

template <class T>
void VisitValue(CVXMemberVisitor& visitor, const char* name, CNullable<T>& value) {
  if constexpr (std::is_same_v<T, bool>) {
    visitor.Boolean(name, value);
  } else if constexpr (std::is_floating_point_v<T>) {
    CNullable<double> wide = value.HasValue() ? CNullable<double>(value.GetValueOrDefault()) : nullptr;
    visitor.Real(name, wide);
    value = wide.HasValue() ? CNullable<T>(static_cast<T>(wide.GetValueOrDefault())) : nullptr;
  } else if constexpr (std::is_same_v<T, _STSystemTime>) {
    visitor.Time(name, value);
  } else {
    using Limits = std::numeric_limits<typename IntegerOf<T>::type>;
    CNullable<int64_t> wide = value.HasValue() ? CNullable<int64_t>(static_cast<int64_t>(value.GetValueOrDefault())) : nullptr;
    visitor.Integer(name, wide, static_cast<int64_t>(Limits::min()), static_cast<int64_t>(Limits::max()));
    value = wide.HasValue() ? CNullable<T>(static_cast<T>(wide.GetValueOrDefault())) : nullptr;
  }
}

template <class T>
T* MakeAs(const char* elementName) {
  T* own = new T();
  if (elementName == nullptr || std::string_view(elementName) == own->ElementName()) return own;
  delete own;
  CVXObject* made = CVXObjectRegistry::Create(elementName);
  if (T* typed = dynamic_cast<T*>(made)) return typed;
  delete made;
  return nullptr;
}

template <class T>
class ChildSlot final : public CVXChildSlot {
 public:
  explicit ChildSlot(CVXChild<T>& child) : m_child(child) {}
  CVXObject* Get() override { return m_child.Get(); }
  CVXObject* Make(const char* elementName) override {
    T* made = MakeAs<T>(elementName);
    if (made) m_child.Adopt(made);
    return made;
  }
  const char* DeclaredElement() const override { return T().ElementName(); }

 private:
  CVXChild<T>& m_child;
};

template <class T>
class ListSlot final : public CVXListSlot {
 public:
  explicit ListSlot(CVXObjectList<T>& list) : m_list(list) {}
  size_t Size() const override { return m_list.size(); }
  CVXObject* At(size_t index) override { return m_list[index]; }
  CVXObject* Append(const char* elementName) override {
    T* made = MakeAs<T>(elementName);
    if (made) m_list.push_back(made);
    return made;
  }
  const char* DeclaredElement() const override { return T().ElementName(); }

 private:
  CVXObjectList<T>& m_list;
};

}  // namespace vxobject

// A host object held by its maker: released through the class's FreeInstance, so that the
// host's module frees what it allocated.
template <class T>
struct CVXFreeInstance {
  void operator()(T* object) const { T::FreeInstance(&object); }
};
template <class T>
using CVXHostObject = std::unique_ptr<T, CVXFreeInstance<T>>;
template <class T>
CVXHostObject<T> MakeHostObject() {
  return CVXHostObject<T>(T::CreateInstance(nullptr));
}

// --- member expansion --------------------------------------------------------------------
#define VX_MEMBER_STORAGE_(kind, type, name) VX_STORAGE_##kind(type, name)
#define VX_STORAGE_VALUE(type, name) CNullable<type> m_##name;
#define VX_STORAGE_TEXT(type, name) CVXText m_##name;
#define VX_STORAGE_CHILD(type, name) CVXChild<type> m_##name;
#define VX_STORAGE_LIST(type, name) CVXObjectList<type> m_##name;
#define VX_STORAGE_VALUES(type, name) std::vector<type> m_##name;
#define VX_STORAGE_TEXTS(type, name) CVXTextList m_##name;

#define VX_MEMBER_ACCESSORS_(kind, type, name) VX_ACCESSORS_##kind(type, name)
#define VX_ACCESSORS_VALUE(type, name)                           \
  CNullable<type> name() const { return m_##name; }              \
  void name(const CNullable<type>& value) { m_##name = value; }
#define VX_ACCESSORS_TEXT(type, name)              \
  char* name() const { return m_##name.Get(); }    \
  void name(const char* text) { m_##name.Set(text); }
#define VX_ACCESSORS_CHILD(type, name)             \
  type* name() const { return m_##name.Get(); }    \
  void name(const type* child) { m_##name.Set(child); }
#define VX_ACCESSORS_LIST(type, name) \
  std::vector<type*>* name() { return &m_##name; }  \
  const std::vector<type*>* name() const { return &m_##name; }
#define VX_ACCESSORS_VALUES(type, name) \
  std::vector<type>* name() { return &m_##name; } \
  const std::vector<type>* name() const { return &m_##name; }
#define VX_ACCESSORS_TEXTS(type, name) \
  std::vector<char*>* name() { return &m_##name; } \
  const std::vector<char*>* name() const { return &m_##name; }

#define VX_MEMBER_VISIT_(kind, type, name) VX_VISIT_##kind(type, name)
#define VX_VISIT_VALUE(type, name) vxobject::VisitValue(visitor, #name, m_##name);
#define VX_VISIT_TEXT(type, name) visitor.Text(#name, m_##name);
#define VX_VISIT_CHILD(type, name)                           \
  {                                                          \
    vxobject::ChildSlot<type> slot(m_##name);                \
    visitor.Child(#name, slot);                              \
  }
#define VX_VISIT_LIST(type, name)                            \
  {                                                          \
    vxobject::ListSlot<type> slot(m_##name);                 \
    visitor.List(#name, slot);                               \
  }
#define VX_VISIT_VALUES(type, name) visitor.Integers(#name, m_##name);
#define VX_VISIT_TEXTS(type, name) visitor.Texts(#name, m_##name);

// The body of a data class: factory, copy, visitor, accessors and storage. The factory, the
// release, the copy and the destructor are libvxhost's (VX_REGISTER_OBJECT), so an object
// is always made and freed by the host's module, whichever module asks.
#define VX_OBJECT_BODY(Class, Base, MEMBERS)                                        \
 public:                                                                            \
  Class() = default;                                                                \
  Class(const Class&) = default;                                                    \
  Class& operator=(const Class&) = default;                                         \
  ~Class() override;                                                                \
  static Class* CreateInstance(CVXXMLSAX* = nullptr);                               \
  static void FreeInstance(Class** object);                                         \
  const char* ClassName() const override { return #Class; }                         \
  CVXObject* Clone() const override;                                                \
  void Assign(const CVXObject& other) override {                                    \
    *this = static_cast<const Class&>(other);                                       \
  }                                                                                 \
  void Accept(CVXMemberVisitor& visitor) override {                                 \
    Base::Accept(visitor);                                                          \
    MEMBERS(VX_MEMBER_VISIT_)                                                       \
  }                                                                                 \
  MEMBERS(VX_MEMBER_ACCESSORS_)                                                     \
                                                                                    \
 private:                                                                           \
  MEMBERS(VX_MEMBER_STORAGE_)                                                       \
                                                                                    \
 public:

// Defines a class's factory, release, copy and destructor in libvxhost and registers it with
// the reader's factory; one line in the class's source file under host/src.
#define VX_REGISTER_OBJECT(Class)                                                           \
  Class::~Class() = default;                                                                \
  Class* Class::CreateInstance(CVXXMLSAX*) { return new Class(); }                          \
  void Class::FreeInstance(Class** object) {                                                \
    if (object == nullptr) return;                                                          \
    delete *object;                                                                         \
    *object = nullptr;                                                                      \
  }                                                                                         \
  CVXObject* Class::Clone() const { return new Class(*this); }                              \
  static const bool vxRegistered_##Class = CVXObjectRegistry::Register(                     \
      Class().ElementName(), []() -> CVXObject* { return new Class(); })
