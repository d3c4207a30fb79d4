// Charset conversion of the host's operating-system layer, through glibc iconv.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "vxhost/os.h"

namespace {

constexpr const char* kUtf8 = "UTF-8";
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Opening a descriptor loads a gconv module and builds its tables, far more work than a
// record's text field; records are converted by the thousand, so each thread keeps the
// descriptors it has opened. A descriptor carries shift state and must not be used by two
// threads at once, which a per-thread cache gives without a lock.
class DescriptorCache {
 public:
  DescriptorCache() = default;
  DescriptorCache(const DescriptorCache&) = delete;
  DescriptorCache& operator=(const DescriptorCache&) = delete;
  ~DescriptorCache() {
    for (auto& entry : m_descriptors) iconv_close(entry.second);
  }

  // The descriptor from one charset to another, or kNoDescriptor when iconv knows either not.
  iconv_t Get(const char* from, const char* to) {
    auto key = std::make_pair(std::string(from), std::string(to));
    auto found = m_descriptors.find(key);
    if (found != m_descriptors.end()) return found->second;
    const iconv_t opened = iconv_open(to, from);
    if (opened != kNoDescriptor) m_descriptors.emplace(std::move(key), opened);
    return opened;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> m_descriptors;
};

thread_local DescriptorCache t_descriptors;

// Converts length bytes into a new[] NUL-terminated text. A sequence that is invalid or
// cut short fails the whole text: a half-converted name on a scale label is worse than none.
int Convert(const char* input, size_t length, const char* from, const char* to, char** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  if (input == nullptr || from == nullptr || to == nullptr) return -1;
  const iconv_t descriptor = t_descriptors.Get(from, to);
  if (descriptor == kNoDescriptor) return -1;
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);  // forget a failed text's state

  std::string converted(length + 4, '\0');
  size_t used = 0;
  char* in = const_cast<char*>(input);  // iconv's signature; it does not write the input
  size_t inLeft = length;
  bool flushing = false;  // after the input, stateful charsets may still emit a shift back
  for (;;) {
    char* outPos = converted.data() + used;
    size_t outLeft = converted.size() - used;
    const size_t result = flushing ? iconv(descriptor, nullptr, nullptr, &outPos, &outLeft)
                                   : iconv(descriptor, &in, &inLeft, &outPos, &outLeft);
    used = static_cast<size_t>(outPos - converted.data());
    if (result != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (errno != E2BIG) return -1;
    converted.resize(converted.size() * 2);
  }
  if (used > static_cast<size_t>(std::numeric_limits<int>::max())) return -1;

  *out = new char[used + 1];
  std::memcpy(*out, converted.data(), used);
  (*out)[used] = '\0';
  return static_cast<int>(used);
}

}  // namespace

int COsEncoding::UTF8ToAnsi(const char* utf8, const char* charset, char** out) {
  return Convert(utf8, utf8 ? std::strlen(utf8) : 0, kUtf8, charset, out);
}

int COsEncoding::AnsiToUTF8(const char* text, int length, const char* charset, char** out) {
  if (text == nullptr || length < 0) return AnsiToUTF8(text, charset, out);
  // strnlen stops at the first zero byte, so nothing after it is read.
  return Convert(text, strnlen(text, static_cast<size_t>(length)), charset, kUtf8, out);
}

int COsEncoding::AnsiToUTF8(const char* text, const char* charset, char** out) {
  return Convert(text, text ? std::strlen(text) : 0, charset, kUtf8, out);
}
