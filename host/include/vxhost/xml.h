// XML files of data-object containers.
#pragma once

#include <string>

#include "vxhost/object.h"

// Base of containers that the host reads from and writes to XML files. The root element
// is named after the container's class; each data object is an element named after its
// class, values and texts as attributes, children and lists as child elements.
class VXHOST_API CXMLSAXObject : public CVXObject {
 public:
  // Reads the file into this container; on failure the container is left as it was and
  // ErrorMsg tells what was wrong and where. Entities are never expanded.
  bool DeSerializeFromFile(const char* path);
  // Writes the container, replacing the file whole (nothing half-written on failure).
  bool SerializeToFile(const char* path);
  // The same for a file only its owner may read (COsFile::WriteOwnerOnly): one of secrets.
  bool SerializeToOwnerOnlyFile(const char* path);
  const char* ErrorMsg() const { return m_error.empty() ? nullptr : m_error.c_str(); }

 private:
  bool Serialize(const char* path, bool ownerOnly);

  std::string m_error;
};
