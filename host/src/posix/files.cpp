// Appending and atomic replacing of files with the POSIX calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "os_platform.h"

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as fopen would

bool WriteAll(int fd, const unsigned char* data, int64_t length, int64_t* written) {
  while (*written < length) {
    const ssize_t count = ::write(fd, data + *written, static_cast<size_t>(length - *written));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    *written += count;
  }
  return true;
}

// A temporary beside the target, so the final rename stays within one file system.
int CreateTemporaryBeside(const std::string& path, std::string* temporary, mode_t mode) {
  static std::atomic<unsigned> s_serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = path + "." + std::to_string(::getpid()) + "." + std::to_string(s_serial++) + ".tmp";
    const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

namespace vxhost::platform {

bool IsAbsolutePath(const char* path) { return path[0] == '/'; }

std::FILE* OpenStream(const char* path, const char* mode) { return std::fopen(path, mode); }

// Appending cannot go through a temporary: the file's earlier contents stay where they are.
intptr_t OpenForAppend(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kNewFileMode);
  return fd < 0 ? kNoFile : fd;
}

bool AppendTo(intptr_t file, const unsigned char* data, int64_t length, int64_t* written) {
  return WriteAll(static_cast<int>(file), data, length, written);
}

bool CloseFile(intptr_t file) { return ::close(static_cast<int>(file)) == 0; }

// The contents reach the disk before the rename, so neither a failed write nor a crash
// leaves the target truncated: it holds either the old or the whole new contents.
// A file replaced keeps the permissions it had, unless it is its owner's alone: then it is made
// so whatever it was, and is never readable by others on the way.
bool ReplaceContents(const char* path, const unsigned char* data, int64_t length, int64_t* written, FileAccess access) {
  std::string temporary;
  const bool ownerOnly = access == FileAccess::OwnerOnly;
  const int fd = CreateTemporaryBeside(path, &temporary, ownerOnly ? S_IRUSR | S_IWUSR : kNewFileMode);
  if (fd < 0) return false;
  struct stat existing {};
  bool ok = WriteAll(fd, data, length, written);
  if (ok && !ownerOnly && ::stat(path, &existing) == 0) ok = ::fchmod(fd, existing.st_mode & 07777) == 0;
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    *written = 0;
  }
  return ok;
}

}  // namespace vxhost::platform
