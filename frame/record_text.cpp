#include "frame/record_text.h"

#include <memory>

#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace vxn27 {

std::string SystemCharset() {
  const char* charset = CGeneralSettings::GetInstance()->SysCharset();
  return charset ? charset : "";
}

std::optional<std::string> HostTextInCharset(const char* utf8, const std::string& charset) {
  if (utf8 == nullptr) return std::nullopt;
  char* converted = nullptr;
  const int length = COsEncoding::UTF8ToAnsi(utf8, charset.c_str(), &converted);
  std::unique_ptr<char[]> owned(converted);
  if (length < 0 || converted == nullptr) return std::nullopt;
  return std::string(converted, static_cast<size_t>(length));
}

bool PutHostText(RecordWriter& writer, size_t offset, size_t width, const char* utf8, const std::string& charset) {
  const std::optional<std::string> converted = HostTextInCharset(utf8, charset);
  if (!converted) return false;
  writer.Text(offset, width, *converted);
  return true;
}

bool ReplaceHostText(RecordWriter& writer, size_t offset, size_t width, const char* utf8, const std::string& charset) {
  const std::optional<std::string> converted = HostTextInCharset(utf8, charset);
  if (!converted) return false;
  writer.Clear(offset, width);
  writer.Text(offset, width, *converted);
  return true;
}

char* GetHostText(RecordReader& reader, size_t offset, size_t width, const std::string& charset) {
  const std::string_view field = reader.Text(offset, width);
  if (field.empty()) return new char[1]();
  char* converted = nullptr;
  if (COsEncoding::AnsiToUTF8(field.data(), static_cast<int>(field.size()), charset.c_str(), &converted) < 0) {
    delete[] converted;
    return nullptr;
  }
  return converted;
}

}  // namespace vxn27
