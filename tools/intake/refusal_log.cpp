#include "intake/refusal_log.h"

#include <iterator>

namespace n27 {
namespace {

// Senders and reasons followed one by one; a flood from more senders than this (spoofed
// addresses, say) is told about together, so that the log's memory stays bounded.
constexpr size_t kMostFollowed = 256;
constexpr const char* kOthers = "other senders";

}  // namespace

RefusalLog::Told& RefusalLog::Entry(const std::string& sender, Reason reason, Clock::time_point now, bool* added) {
  const Key key{sender, reason};
  const auto found = m_told.find(key);
  *added = false;
  if (found != m_told.end()) return found->second;
  if (m_told.size() >= kMostFollowed) {
    // Room is made from those whose interval has passed with nothing left to tell.
    for (auto it = m_told.begin(); it != m_told.end();)
      it = it->second.untold == 0 && now - it->second.lineAt >= m_interval ? m_told.erase(it) : std::next(it);
    if (m_told.size() >= kMostFollowed) return m_others;
  }
  *added = true;
  return m_told[key];
}

void RefusalLog::Refused(const std::string& sender, Reason reason, size_t size, const std::string& why, Clock::time_point now) {
  bool added = false;
  Told& told = Entry(sender, reason, now, &added);
  ++told.untold;
  told.lastSize = size;
  told.lastWhy = why;
  if (added || now - told.lineAt >= m_interval) Line(&told == &m_others ? kOthers : sender, told, now);
}

void RefusalLog::Line(const std::string& sender, Told& told, Clock::time_point now) {
  if (told.untold == 1)
    m_out.Write("n27 listen: refused a datagram of " + std::to_string(told.lastSize) + " bytes from " + sender + ": " + told.lastWhy);
  else
    m_out.Write("n27 listen: refused " + std::to_string(told.untold) + " datagrams from " + sender + " since the last line about them, the last of " +
                std::to_string(told.lastSize) + " bytes: " + told.lastWhy);
  told.untold = 0;
  told.lineAt = now;
}

void RefusalLog::Tick(Clock::time_point now) {
  for (auto& [key, told] : m_told)
    if (told.untold > 0 && now - told.lineAt >= m_interval) Line(key.first, told, now);
  if (m_others.untold > 0 && now - m_others.lineAt >= m_interval) Line(kOthers, m_others, now);
}

void RefusalLog::Flush() {
  const Clock::time_point now = Clock::now();
  for (auto& [key, told] : m_told)
    if (told.untold > 0) Line(key.first, told, now);
  if (m_others.untold > 0) Line(kOthers, m_others, now);
}

}  // namespace n27
