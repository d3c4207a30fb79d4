// Charset conversion through glibc iconv, by the iconv charset of each host charset.
#include <iconv.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include "os_platform.h"

namespace {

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

}  // namespace

namespace vxhost::platform {

bool ConvertCharset(const char* input, size_t length, const Charset& from, const Charset& to, std::string* converted) {
  const iconv_t descriptor = t_descriptors.Get(from.iconvName, to.iconvName);
  if (descriptor == kNoDescriptor) return false;
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);  // forget a failed text's state

  converted->assign(length + 4, '\0');
  size_t used = 0;
  char* in = const_cast<char*>(input);  // iconv's signature; it does not write the input
  size_t inLeft = length;
  bool flushing = false;  // after the input, stateful charsets may still emit a shift back
  for (;;) {
    char* outPos = converted->data() + used;
    size_t outLeft = converted->size() - used;
    const size_t result = flushing ? iconv(descriptor, nullptr, nullptr, &outPos, &outLeft)
                                   : iconv(descriptor, &in, &inLeft, &outPos, &outLeft);
    used = static_cast<size_t>(outPos - converted->data());
    if (result != static_cast<size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (errno != E2BIG) return false;
    converted->resize(converted->size() * 2);
  }
  converted->resize(used);
  return true;
}

}  // namespace vxhost::platform
