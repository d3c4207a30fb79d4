// The ticket store writer's SQLite VFS: the system's own, with a commit's writes to the log
// (the -wal file) handed to the system as one write instead of two a page.
#pragma once

namespace n27 {

// The name of that VFS, registered with SQLite on the first call (not as the default).
const char* GatheredLogVfs();

}  // namespace n27
