// Demo part: the scale simulator in-process, its memory backed up and restored, its clock.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "n27/cli.h"
#include "n27/scale_session.h"
#include "n27/scale_sim.h"
#include "n27/subcommands.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/exchange.h"

namespace n27 {
namespace {

// 16 * 1024 is 16384 bytes, which the restore message below reports as 32 blocks of 512.
constexpr size_t kDemoMemory = 16 * 1024;

// The demo's working folder goes when the part ends, whatever the outcome.
struct ScratchWork {
  explicit ScratchWork(std::filesystem::path path) : folder(std::move(path)) {}
  // Uses the error_code overload so that a failed removal does not throw from the destructor.
  ~ScratchWork() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::filesystem::path folder;
};

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened yields an
// empty vector, which then fails the comparison with the scale's memory.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Runs three tasks in turn against one simulator: the backup writes a file, the restore sends that
// same file back, and the clock task reads the time. Each relies on RequireSuccess to stop the
// part when its task fails.
void DemoBackupAndRestore(const DemoContext& context) {
  ScaleSimulator simulator({"127.0.0.1", 0, PatternMemory(kDemoMemory), 1000});
  // The simulator is given port 0, so it has to be started before Port() is read for the address
  // and the folder name.
  simulator.Start();
  const ScaleAddress scale{"127.0.0.1", simulator.Port()};
  std::printf("scale simulator on 127.0.0.1:%d with %zu bytes of backup memory\n", scale.port, kDemoMemory);

  // The plug-in is loaded before the working folder changes, as --plugin may be relative.
  TableCommand bram("Bram", context.edition);
  TableCommand deviceTime("DeviceTime", context.edition);
  // Declared before the WorkingFolder, so it is destroyed after it and the folder is deleted once
  // that object is gone.
  const ScratchWork scratch(std::filesystem::temp_directory_path() / ("n27-demo-" + std::to_string(scale.port)));
  const std::filesystem::path& folder = scratch.folder;
  WorkingFolder work(folder);
  HostTask backup(*bram, "backup", scale, "DEMO-1");
  RequireSuccess(backup.Run(vxhost::kRead, EControl_Read, "Bram.xml"), backup, "backup");
  const std::vector<uint8_t> image = ReadAll(backup.OutputPath("DEMO-1.Bram"));
  if (image != simulator.Memory()) throw InputError("the backup differs from the scale's memory");
  std::printf("backup: %zu bytes in %s, equal to the scale's memory\n", image.size(), backup.OutputPath("DEMO-1.Bram").c_str());

  HostTask restore(*bram, "restore", scale);
  CVXObjectDatas input;
  auto* entry = new CVXObjectBram();
  // Joining the output path to the scratch folder spells out where the backup lies, instead of
  // leaving it relative to the working folder.
  entry->DataFile((folder / backup.OutputPath("DEMO-1.Bram")).c_str());
  input.Data()->push_back(entry);
  if (!input.SerializeToFile(restore.InputPath("Bram.xml").c_str())) throw InputError("cannot write the restore task input");
  RequireSuccess(restore.Run(vxhost::kWrite, EControl_Write, "Bram.xml"), restore, "restore");
  // The image was taken from this same memory, so a correct restore leaves it unchanged and a
  // wrong byte shows up here.
  if (simulator.Memory() != image) throw InputError("the restored memory differs from the backup");
  std::printf("restore: %zu blocks and the closing record written; the scale's memory equals the backup\n", image.size() / 512);

  HostTask clock(*deviceTime, "clock", scale);
  RequireSuccess(clock.Run(vxhost::kReadAll, EControl_Read, "DeviceTime.xml"), clock, "clock get");
  for (void* object : clock.Parent().TakeReadObjects()) {
    // The objects arrive as void pointers that the caller now owns; the unique_ptr deletes each
    // one after printing. The cast relies on the DeviceTime command having produced them.
    std::unique_ptr<CVXObjectDeviceTime> time(static_cast<CVXObjectDeviceTime*>(object));
    const _STSystemTime t = time->DeviceTime();
    std::printf("scale clock: %04u-%02u-%02u %02u:%02u:%02u\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  }
}

}  // namespace n27
