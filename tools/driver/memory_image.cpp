#include "driver/memory_image.h"

#include <filesystem>
#include <fstream>

#include "driver/errors.h"
#include "driver/input_files.h"
#include "vxhost/contract.h"

namespace n27 {

std::string MemoryTooLarge(uint64_t size) {
  return std::to_string(size) + " bytes, more than the " + std::to_string(vxhost::kMaxMemorySize) +
         " bytes that the scale's 32-bit block addresses reach";
}

uint64_t MemoryImageSize(const std::string& path, const std::string& option) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(FilePath(path), error);
  if (status.type() == std::filesystem::file_type::not_found) throw InputError(option + " " + path + ": no such file");
  if (status.type() == std::filesystem::file_type::directory) throw InputError(option + " " + path + ": is a folder, not a file");
  if (status.type() != std::filesystem::file_type::regular) throw InputError(option + " " + path + ": not a regular file");
  const uint64_t size = std::filesystem::file_size(FilePath(path), error);
  if (error) throw InputError(option + " " + path + ": " + error.message());
  if (size > vxhost::kMaxMemorySize) throw InputError(option + " " + path + ": " + MemoryTooLarge(size));
  return size;
}

std::vector<uint8_t> ReadMemoryImage(const std::string& path, const std::string& option) {
  std::vector<uint8_t> bytes(MemoryImageSize(path, option));
  std::ifstream in(FilePath(path), std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in || static_cast<size_t>(in.gcount()) != bytes.size()) throw InputError(option + " " + path + ": cannot read it");
  return bytes;
}

}  // namespace n27
