// Text fields of scale records: host texts are UTF-8, record texts are in the system charset.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "frame/record_io.h"

namespace vxn27 {

// The host's system charset name, copied when a converting command is built, so that a
// later change of the setting reaches only commands built afterwards.
std::string SystemCharset();

// A UTF-8 host text converted to charset; none (nullopt) when the text is null or does not
// convert. A text that converts to nothing is an empty string, not none.
std::optional<std::string> HostTextInCharset(const char* utf8, const std::string& charset);

// Converts a UTF-8 host text to charset and writes at most width bytes of it into the
// field. False (field untouched) when the text is null or does not convert.
bool PutHostText(RecordWriter& writer, size_t offset, size_t width, const char* utf8, const std::string& charset);

// As PutHostText, but the converted text replaces the whole field: what an earlier text left
// past its end is cleared. The field is untouched when the text does not convert.
bool ReplaceHostText(RecordWriter& writer, size_t offset, size_t width, const char* utf8, const std::string& charset);

// The field's text up to its first zero byte, converted to UTF-8, as a new[] text that
// passes to the caller. An empty field gives an empty text; null when it does not convert.
char* GetHostText(RecordReader& reader, size_t offset, size_t width, const std::string& charset);

}  // namespace vxn27
