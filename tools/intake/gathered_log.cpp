// A commit writes every page it changed to the log as a frame: SQLite writes the frame's
// 24-byte header and then the page, two writes to the file a page, and the commit's last
// frame carries the size of the database after the commit. This VFS gathers such a run of
// frames and hands it to the system as one write, in the place SQLite wrote it, when the
// commit frame's page is written: before that write returns, so that a failure fails the
// commit itself, and so before SQLite syncs the log (--sync full) and before it publishes
// the commit in the log index for readers (--sync normal). Anything else asked of a log file
// (a read, a sync, its size, any other write) hands over what is gathered first, so the
// file sees SQLite's writes in SQLite's order; a write that is not the next part of a frame
// run is passed on as it is. The database file and every other file are the system's own.
#include "intake/gathered_log.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace n27 {
namespace {

constexpr int kFrameHeaderSize = 24;
// Gathered beyond this (a transaction of many pages), the frames go on without waiting for
// the commit frame.
constexpr size_t kMostGathered = 1 << 20;

// What a log file holds back: a run of whole frames and the header of the frame whose page
// comes next.
struct Gathered {
  std::vector<unsigned char> bytes;
  sqlite3_int64 offset = 0;     // where bytes[0] goes
  sqlite3_int64 pageAt = -1;    // where the page of the last header gathered goes; -1: none
  bool commitFrame = false;     // that header is the commit frame's
  sqlite3_int64 End() const { return offset + static_cast<sqlite3_int64>(bytes.size()); }
};

struct GatheringFile {
  sqlite3_file base;
  sqlite3_file* real;   // the system VFS's file, in the space behind this one
  Gathered* gathered;   // a log file's; null for every other file
};

sqlite3_vfs* g_system = nullptr;

GatheringFile& Own(sqlite3_file* file) { return *reinterpret_cast<GatheringFile*>(file); }
sqlite3_file* Real(sqlite3_file* file) { return Own(file).real; }

// Writes what the file holds back, if anything; held back no more either way, as SQLite
// takes a failed write as not done.
int HandOver(GatheringFile& file) {
  Gathered* gathered = file.gathered;
  if (gathered == nullptr || gathered->bytes.empty()) return SQLITE_OK;
  const int rc = file.real->pMethods->xWrite(file.real, gathered->bytes.data(), static_cast<int>(gathered->bytes.size()), gathered->offset);
  gathered->bytes.clear();
  gathered->pageAt = -1;
  gathered->commitFrame = false;
  return rc;
}

uint32_t BigEndian32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 | static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// A frame's header or its page, each following what is gathered: held back, the commit
// frame's page handing the run over. Anything else goes on as it is, after the run.
int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  GatheringFile& own = Own(file);
  Gathered* gathered = own.gathered;
  if (gathered != nullptr && amount > 0) {
    const bool follows = gathered->bytes.empty() || offset == gathered->End();
    const bool header = amount == kFrameHeaderSize && gathered->pageAt < 0;
    const bool page = gathered->pageAt >= 0 && offset == gathered->pageAt;
    if (follows && (header || page)) {
      const auto* bytes = static_cast<const unsigned char*>(data);
      try {
        if (gathered->bytes.empty()) gathered->offset = offset;
        gathered->bytes.insert(gathered->bytes.end(), bytes, bytes + amount);
      } catch (const std::bad_alloc&) {
        const int rc = HandOver(own);
        return rc != SQLITE_OK ? rc : own.real->pMethods->xWrite(own.real, data, amount, offset);
      }
      if (header) {
        gathered->pageAt = offset + kFrameHeaderSize;
        // The database's size after the commit, in the commit frame's header only.
        gathered->commitFrame = BigEndian32(bytes + 4) != 0;
        return SQLITE_OK;
      }
      gathered->pageAt = -1;
      if (gathered->commitFrame || gathered->bytes.size() >= kMostGathered) return HandOver(own);
      return SQLITE_OK;
    }
  }
  const int rc = HandOver(own);
  return rc != SQLITE_OK ? rc : own.real->pMethods->xWrite(own.real, data, amount, offset);
}

int Close(sqlite3_file* file) {
  GatheringFile& own = Own(file);
  const int handed = HandOver(own);
  const int rc = own.real->pMethods->xClose(own.real);
  delete own.gathered;
  own.gathered = nullptr;
  return handed != SQLITE_OK ? handed : rc;
}

// Every other call hands over what the file holds back, then is the system's.
template <auto Method, class... Args>
int After(sqlite3_file* file, Args... args) {
  const int rc = HandOver(Own(file));
  if (rc != SQLITE_OK) return rc;
  sqlite3_file* real = Real(file);
  return (real->pMethods->*Method)(real, args...);
}

int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  return After<&sqlite3_io_methods::xRead>(file, data, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) { return After<&sqlite3_io_methods::xTruncate>(file, size); }
int Sync(sqlite3_file* file, int flags) { return After<&sqlite3_io_methods::xSync>(file, flags); }
int FileSize(sqlite3_file* file, sqlite3_int64* size) { return After<&sqlite3_io_methods::xFileSize>(file, size); }
int Lock(sqlite3_file* file, int level) { return After<&sqlite3_io_methods::xLock>(file, level); }
int Unlock(sqlite3_file* file, int level) { return After<&sqlite3_io_methods::xUnlock>(file, level); }
int CheckReservedLock(sqlite3_file* file, int* reserved) { return After<&sqlite3_io_methods::xCheckReservedLock>(file, reserved); }
int FileControl(sqlite3_file* file, int op, void* arg) { return After<&sqlite3_io_methods::xFileControl>(file, op, arg); }
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) { return Real(file)->pMethods->xDeviceCharacteristics(Real(file)); }
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
  return After<&sqlite3_io_methods::xShmMap>(file, region, size, extend, mapped);
}
int ShmLock(sqlite3_file* file, int offset, int count, int flags) { return After<&sqlite3_io_methods::xShmLock>(file, offset, count, flags); }
void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int ShmUnmap(sqlite3_file* file, int deleteFlag) { return After<&sqlite3_io_methods::xShmUnmap>(file, deleteFlag); }
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer) {
  return After<&sqlite3_io_methods::xFetch>(file, offset, amount, pointer);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer) { return After<&sqlite3_io_methods::xUnfetch>(file, offset, pointer); }

const sqlite3_io_methods kMethods = {
    3,        Close,         Read,     Write,      Truncate, Sync,          FileSize,         Lock,
    Unlock,   CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier,
    ShmUnmap, Fetch,         Unfetch,
};

constexpr size_t kRealAt = (sizeof(GatheringFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  GatheringFile& own = Own(file);
  own.base.pMethods = nullptr;
  own.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<unsigned char*>(file) + kRealAt);
  own.gathered = nullptr;
  const int rc = g_system->xOpen(g_system, name, own.real, flags, outFlags);
  // SQLite closes only a file whose methods are set; the system's file is closed with ours.
  if (own.real->pMethods == nullptr) return rc;
  if (own.real->pMethods->iVersion < 3) {
    // Methods this one cannot pass on: the file stays the system's alone, nothing gathered.
    own.real->pMethods->xClose(own.real);
    return SQLITE_CANTOPEN;
  }
  if ((flags & SQLITE_OPEN_WAL) != 0) own.gathered = new (std::nothrow) Gathered;
  own.base.pMethods = &kMethods;
  return rc;
}

}  // namespace

const char* GatheredLogVfs() {
  static sqlite3_vfs* const registered = [] {
    g_system = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs vfs = *g_system;
    vfs.pNext = nullptr;
    vfs.zName = "n27-gathered-log";
    vfs.szOsFile = static_cast<int>(kRealAt) + g_system->szOsFile;
    vfs.xOpen = Open;
    // The system's other calls are given the system's VFS, which they may look into.
    vfs.pAppData = g_system;
    vfs.xDelete = [](sqlite3_vfs*, const char* path, int syncDir) { return g_system->xDelete(g_system, path, syncDir); };
    vfs.xAccess = [](sqlite3_vfs*, const char* path, int flags, int* result) { return g_system->xAccess(g_system, path, flags, result); };
    vfs.xFullPathname = [](sqlite3_vfs*, const char* path, int size, char* out) { return g_system->xFullPathname(g_system, path, size, out); };
    vfs.xDlOpen = [](sqlite3_vfs*, const char* path) { return g_system->xDlOpen(g_system, path); };
    vfs.xDlError = [](sqlite3_vfs*, int size, char* message) { g_system->xDlError(g_system, size, message); };
    vfs.xDlSym = [](sqlite3_vfs*, void* library, const char* symbol) { return g_system->xDlSym(g_system, library, symbol); };
    vfs.xDlClose = [](sqlite3_vfs*, void* library) { g_system->xDlClose(g_system, library); };
    vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) { return g_system->xRandomness(g_system, size, out); };
    vfs.xSleep = [](sqlite3_vfs*, int microseconds) { return g_system->xSleep(g_system, microseconds); };
    vfs.xCurrentTime = [](sqlite3_vfs*, double* now) { return g_system->xCurrentTime(g_system, now); };
    vfs.xGetLastError = [](sqlite3_vfs*, int size, char* message) { return g_system->xGetLastError(g_system, size, message); };
    if (vfs.iVersion >= 2)
      vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) { return g_system->xCurrentTimeInt64(g_system, now); };
    if (vfs.iVersion >= 3) {
      vfs.xSetSystemCall = [](sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) { return g_system->xSetSystemCall(g_system, name, call); };
      vfs.xGetSystemCall = [](sqlite3_vfs*, const char* name) { return g_system->xGetSystemCall(g_system, name); };
      vfs.xNextSystemCall = [](sqlite3_vfs*, const char* name) { return g_system->xNextSystemCall(g_system, name); };
    }
    sqlite3_vfs_register(&vfs, 0);
    return &vfs;
  }();
  return registered->zName;
}

}  // namespace n27
