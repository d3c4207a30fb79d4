// Files and folders of the host's operating-system layer.
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "vxhost/os.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as fopen would

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool WriteAll(int fd, const unsigned char* data, int64_t length, int64_t* written) {
  while (*written < length) {
    const ssize_t count = ::write(fd, data + *written, static_cast<size_t>(length - *written));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    *written += count;
  }
  return true;
}

// Appending cannot go through a temporary: the file's earlier contents stay where they are.
bool Append(const char* path, const unsigned char* data, int64_t length, int64_t* written) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return false;
  const bool complete = WriteAll(fd, data, length, written);
  return ::close(fd) == 0 && complete;
}

// A temporary beside the target, so the final rename stays within one file system.
int CreateTemporaryBeside(const std::string& path, std::string* temporary) {
  static std::atomic<unsigned> s_serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = path + "." + std::to_string(::getpid()) + "." + std::to_string(s_serial++) + ".tmp";
    const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The contents reach the disk before the rename, so neither a failed write nor a crash
// leaves the target truncated: it holds either the old or the whole new contents.
bool Replace(const char* path, const unsigned char* data, int64_t length, int64_t* written) {
  std::string temporary;
  const int fd = CreateTemporaryBeside(path, &temporary);
  if (fd < 0) return false;
  struct stat existing {};
  bool ok = WriteAll(fd, data, length, written);
  if (ok && ::stat(path, &existing) == 0) ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    *written = 0;
  }
  return ok;
}

bool StatIs(const char* path, mode_t type) {
  struct stat info {};
  return path != nullptr && ::stat(path, &info) == 0 && (info.st_mode & S_IFMT) == type;
}

}  // namespace

int COsFile::Read(const char* path, const char* mode, unsigned char** buffer, int64_t* size) {
  if (buffer == nullptr || size == nullptr) return -1;
  *buffer = nullptr;
  *size = 0;
  // A write mode here would truncate the very file the caller wants to read.
  if (path == nullptr || mode == nullptr || mode[0] != 'r') return -1;
  FilePtr file(std::fopen(path, mode));
  if (!file) return -1;
  std::vector<unsigned char> contents;
  unsigned char chunk[64 * 1024];
  size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) contents.insert(contents.end(), chunk, chunk + count);
  if (std::ferror(file.get())) return -1;
  // One zero byte past the contents lets a reader of a text file stay inside the buffer.
  *buffer = new unsigned char[contents.size() + 1];
  std::copy(contents.begin(), contents.end(), *buffer);
  (*buffer)[contents.size()] = 0;
  *size = static_cast<int64_t>(contents.size());
  return 0;
}

int COsFile::Write(const char* path, const char* mode, const unsigned char* data, int64_t length,
                   int64_t* written) {
  int64_t count = 0;
  int64_t* progress = written ? written : &count;
  *progress = 0;
  if (path == nullptr || mode == nullptr || length < 0 || (data == nullptr && length > 0)) return -1;
  if (mode[0] == 'a') return Append(path, data, length, progress) ? 0 : -1;
  if (mode[0] == 'w') return Replace(path, data, length, progress) ? 0 : -1;
  return -1;
}

bool COsFile::Exists(const char* path) { return StatIs(path, S_IFREG); }

int COsFile::Delete(const char* path) { return path != nullptr && ::unlink(path) == 0 ? 0 : -1; }

bool COsDirectory::IsAbsolutePath(const char* path) { return path != nullptr && path[0] == '/'; }

int COsDirectory::GetAbsolutePath(const char* path, char** absolute) {
  if (absolute == nullptr) return -1;
  *absolute = nullptr;
  if (path == nullptr || path[0] == '\0') return -1;
  std::error_code error;
  const std::string text = std::filesystem::absolute(path, error).lexically_normal().string();
  if (error) return -1;
  return COsString::Copy(text.c_str(), absolute);
}

int COsDirectory::Create(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return !error && Exists(path) ? 0 : -1;
}

bool COsDirectory::Exists(const char* path) { return StatIs(path, S_IFDIR); }
