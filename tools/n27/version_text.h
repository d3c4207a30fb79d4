// What `n27 --version` prints, one fact a line: the program and the commit it was built
// from, the plug-in it would load, and the libraries it runs on.
#pragma once

#include <string>

namespace n27 {

std::string VersionText();

}  // namespace n27
