// How the store's service tells of what happens to it.
#pragma once

#include <functional>
#include <string>

namespace n27 {

// One line a service event, for stderr: a scale reachable or not, a sync done or failed,
// head office unreachable or back.
using ServiceEvents = std::function<void(const std::string& line)>;

}  // namespace n27
