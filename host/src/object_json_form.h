// What the three parts of the JSON form of data objects share: the writer of values, the
// line writer and the reader.
#pragma once

namespace vxjson_form {

// Key of an element of a list whose entries may be of a derived class.
constexpr const char* kClassKey = "Class";

}  // namespace vxjson_form
