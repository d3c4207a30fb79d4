// A fresh folder per test, removed afterwards, so tests that touch files never meet each
// other's leftovers (ctest runs them side by side).
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <filesystem>
#include <string>

class ScratchFolder {
 public:
  ScratchFolder() {
    // A random name that no other test process has taken: creating it is the check.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      const std::filesystem::path candidate = std::filesystem::temp_directory_path() / ("vxhost-test-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) m_path = candidate;
    }
    if (m_path.empty()) ADD_FAILURE() << "cannot create a scratch folder";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string operator/(const std::string& name) const { return (m_path / name).string(); }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};
