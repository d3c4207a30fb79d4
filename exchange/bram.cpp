#include "exchange/bram.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <string_view>

#include "exchange/layouts.h"
#include "frame/record_io.h"
#include "vxhost/common.h"
#include "vxhost/contract.h"
#include "vxhost/objects/core.h"
#include "vxhost/os.h"

namespace bram = vxn27::bram;

namespace {

// Put behind the device ID: "N27-0012" gives "N27-0012.Bram". The other name serves a scale
// without an ID.
constexpr const char* kBackupSuffix = ".Bram";
constexpr const char* kNamelessBackup = "Scale.Bram";

// The progress message of a read, "Received Package = " and the count, made without an
// allocation: one goes to the host with every block.
constexpr std::string_view kReceivedPackage = "Received Package = ";
using ProgressText = std::array<char, kReceivedPackage.size() + std::numeric_limits<int>::digits10 + 3>;
// The buffer holds any int: digits10 is 9, and the 3 more are for a tenth digit, a sign and the
// terminator.
const ProgressText& ReceivedPackageText(int count, ProgressText* text) {
  char* end = std::copy(kReceivedPackage.begin(), kReceivedPackage.end(), text->begin());
  // to_chars writes no terminator, so its range stops one byte short of the buffer to leave room
  // for it.
  end = std::to_chars(end, text->end() - 1, count).ptr;
  *end = '\0';
  return *text;
}

}  // namespace

CVXN27_Bram_STD::CVXN27_Bram_STD() {
  Configure({.logName = "ScaleN27.CVXN27_Bram_STD",
             .tableName = vxhost::kTableMemory,
             .commandNo = bram::kTableCode,
             .recordSize = static_cast<uint32_t>(bram::kRecordSize),
             .maxRecordsPerPackage = 1,
             .flags = {1, 3, 4}});
}

void CVXN27_Bram_STD::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) {
  // A call without data or without a place for the answer goes on to the base class, as does any
  // other callback name.
  if (data != nullptr && out != nullptr) {
    const char* name = data->szCallbackName;
    if (COsString::Compare(name, vxhost::kRead, true) == 0 || COsString::Compare(name, vxhost::kReadAll, true) == 0) {
      Answer(out, Read());
      return;
    }
    if (COsString::Compare(name, vxhost::kWrite, true) == 0) {
      Answer(out, Write());
      return;
    }
  }
  CVXN27Command::ExecuteCommonData(data, out);
}

int CVXN27_Bram_STD::Read() {
  if (CheckIsCancelled()) return vxhost::kFailed;
  ReportStarted();
  std::string name;
  if (!BackupFileName(&name)) return vxhost::kFailed;
  const std::optional<std::string> path = vxn27::TaskFilePath(TaskFolder(), vxn27::TaskFolderKind::Output, name.c_str());
  if (!path) {
    ReportSaveFailure();
    return vxhost::kFailed;
  }
  // Set before the first request, since StoreBlock opens the file by this path.
  m_backupPath = *path;
  // The result is kept and not acted on yet, so that the file is closed after a failed read as
  // well.
  const bool read = ReadBlocks();
  // The blocks went to the file as they came; a system that reports only on closing that it
  // could not keep them fails the save as a failed append would.
  const bool closed = m_backupFile.Close() == 0;
  // Comes before the test of the close, so a read that has already failed does not report a save
  // error on top.
  if (!read) return vxhost::kFailed;
  if (!closed) {
    ReportSaveFailure();
    return vxhost::kFailed;
  }
  // A cancel at this point leaves the finished backup on disk but writes no result file.
  if (CheckIsCancelled()) return vxhost::kFailed;
  return WriteResult(name) ? 0 : vxhost::kFailed;
}

void CVXN27_Bram_STD::ReportSaveFailure() {
  // Counted first, so that the counters sent with the report include this failure.
  Failed(Failed() + 1);
  ReportFailed(vxhost::kErrorSaveFile, CurrentCounters(), "Save File Error");
}

bool CVXN27_Bram_STD::BackupFileName(std::string* name) {
  const char* deviceId = m_pScale != nullptr ? m_pScale->DeviceID() : nullptr;
  if (deviceId == nullptr) {
    *name = kNamelessBackup;
    return true;
  }
  // The ID becomes part of a file name, so one that is not a plain name ends the read before
  // anything is asked of the scale.
  if (!vxn27::IsPlainFileName(deviceId)) {
    ReportSaveFailure();
    return false;
  }
  *name = std::string(deviceId) + kBackupSuffix;
  return true;
}

bool CVXN27_Bram_STD::ReadBlocks() {
  ProgressText message;
  int count = 0;
  uint32_t address = bram::kFirstAddress;
  // The requests differ in their address alone: the host packages the first, and each block's
  // is that package with its address and CRC written over.
  std::array<uint8_t, bram::kAddressSize> firstRequest{};
  vxn27::RecordWriter(firstRequest).U32(bram::kAddress, address);
  vxn27::Buffer request;
  if (!BuildPackage(firstRequest, EControl_Read, &request)) return false;
  const std::span<uint8_t> frame(request.bytes.get(), static_cast<size_t>(request.length));
  vxn27::RecordWriter requestRecord(frame.subspan(vxframe::kHeaderSize, bram::kAddressSize));
  for (bool last = false; !last;) {
    requestRecord.U32(bram::kAddress, address);
    vxframe::SealCrc(frame);
    m_requestedAddress = address;
    const int checked = ExchangePackage(request, EControl_Read);
    if (checked == vxhost::kFailed) return false;
    last = checked == vxhost::kNoMoreData;
    ++count;
    ReportProgress(0, ReceivedPackageText(count, &message).data());
    // A scale that never says "end of data" would otherwise be read past the last address.
    if (!last && address > UINT32_MAX - bram::kContentsSize) {
      Failed(Failed() + 1);
      ReportFailed(vxhost::kErrorReceive, CurrentCounters(), vxhost::WithNumber("Receive Data Address Error", address).c_str());
      return false;
    }
    address += static_cast<uint32_t>(bram::kContentsSize);
  }
  return true;
}

int CVXN27_Bram_STD::StoreBlock(std::span<const uint8_t> block) {
  // A block of another address than the one asked for would land in the wrong place of the image.
  const uint32_t address = vxn27::RecordReader(block, bram::kAddressSize).U32(bram::kAddress);
  if (address != m_requestedAddress) {
    Failed(Failed() + 1);
    ReportFailed(vxhost::kErrorReceive, CurrentCounters(), vxhost::WithNumber("Receive Data Address Error", address).c_str());
    return vxhost::kFailed;
  }
  // The file is opened by the first block, so a read that stores none leaves none behind.
  const std::span<const uint8_t> contents = block.subspan(bram::kContents);
  // Open is tried when the file is not open yet, and a failed open skips the append; both end as
  // the same save failure.
  if ((!m_backupFile.IsOpen() && m_backupFile.Open(m_backupPath.c_str(), "ab+") < 0) ||
      m_backupFile.Append(contents.data(), static_cast<int64_t>(contents.size()), nullptr) < 0) {
    ReportSaveFailure();
    return vxhost::kFailed;
  }
  return 0;
}

bool CVXN27_Bram_STD::WriteResult(const std::string& backupName) {
  const CVXHostObject<CVXObjectDatas> container = MakeHostObject<CVXObjectDatas>();
  auto* entry = CVXObjectBram::CreateInstance(nullptr);
  // The result holds the bare file name, not the full path.
  entry->DataFile(backupName.c_str());
  container->Data()->push_back(entry);
  const char* resultName = m_pCommand != nullptr ? m_pCommand->DataFile() : nullptr;
  const std::optional<std::string> path = vxn27::TaskFilePath(TaskFolder(), vxn27::TaskFolderKind::Output, resultName);
  if (!path || !container->SerializeToFile(path->c_str())) {
    ReportFailed(vxhost::kErrorResultNotWritten, CurrentCounters(), "Serialize Data Error");
    return false;
  }
  // The counters speak of one backup, however many blocks it took.
  Succeeded(1);
  Total(1);
  ReportFinished();
  return true;
}

int CVXN27_Bram_STD::Write() {
  std::string file;
  // The input is checked before the start is reported, so a bad task fails without ever having
  // started.
  if (!InputFile(&file)) return vxhost::kFailed;
  if (CheckIsCancelled()) return vxhost::kFailed;
  Total(1);
  ReportStarted();
  unsigned char* contents = nullptr;
  int64_t size = 0;
  const int read = COsFile::Read(file.c_str(), "rb", &contents, &size);
  // Takes over the buffer before the result is looked at, so each return below frees it.
  const std::unique_ptr<unsigned char[]> owned(contents);
  // An empty file is refused here, which also keeps the size from being a zero divisor in the
  // percentage.
  if (read < 0 || size <= 0) {
    ReportInputFailure(vxhost::WithNumber("Data File Read Error", read).c_str());
    return vxhost::kFailed;
  }
  const std::span<const uint8_t> image(owned.get(), static_cast<size_t>(size));
  size_t remaining = image.size();
  for (uint32_t block = 0; remaining != 0; ++block) {
    const size_t sent = image.size() - remaining;
    const size_t take = std::min(remaining, bram::kContentsSize);
    std::array<uint8_t, bram::kContentsSize> piece{};  // the last piece is padded with zeros
    std::copy_n(image.subspan(sent, take).begin(), take, piece.begin());
    // Addresses count in whole blocks from kFirstBlock, so a short last piece still gets a full
    // block's address.
    if (!SendBlock((block + bram::kFirstBlock) * static_cast<uint32_t>(bram::kContentsSize), piece)) return vxhost::kFailed;
    remaining -= take;
    // Kept in 64 bits so that the multiplication by 100 has room. For an image of three and a half
    // blocks, two sent blocks give 200 / 3.5, reported as 57; the last piece counts with its real
    // length and so ends at 100.
    const uint64_t done = image.size() - remaining;
    ReportProgress(static_cast<int>(done * 100 / image.size()), nullptr);
  }
  const std::array<uint8_t, bram::kContentsSize> empty{};
  // The image counts as written once this closing block is accepted too; until then Succeeded is
  // not set.
  if (!SendBlock(bram::kClosingAddress, empty)) return vxhost::kFailed;
  Succeeded(1);
  ReportProgress(100, nullptr);
  ReportFinished();
  return 0;
}

bool CVXN27_Bram_STD::SendBlock(uint32_t address, std::span<const uint8_t> contents) {
  vxn27::OwnedRecord record(bram::kRecordSize);
  record.writer().U32(bram::kAddress, address);
  record.writer().Bytes(bram::kContents, contents);
  // Any result other than 0 counts as a failure and stops the write.
  return ExchangeRecord({record.data(), bram::kRecordSize}, EControl_Write) == 0;
}

bool CVXN27_Bram_STD::InputFile(std::string* path) {
  const CVXHostObject<CVXObjectDatas> container = MakeHostObject<CVXObjectDatas>();
  if (!ReadTaskInput(container.get())) return false;
  if (container->Data()->empty()) {
    ReportInputFailure("Data Count Zero");
    return false;
  }
  // The first entry alone is used; further ones are ignored.
  CVXObjectData* entry = container->Data()->front();
  if (entry == nullptr || entry->DataFile() == nullptr) {
    ReportInputFailure("Data File NULL");
    return false;
  }
  // A relative name is looked for in the task's input folder, an absolute one is taken as it is.
  if (!COsDirectory::IsAbsolutePath(entry->DataFile())) {
    const std::optional<std::string> inInput = vxn27::TaskFilePath(TaskFolder(), vxn27::TaskFolderKind::Input, entry->DataFile());
    if (!inInput) {
      ReportInputFailure("Cannot open file.");
      return false;
    }
    entry->DataFile(inInput->c_str());
  }
  char* absolute = nullptr;
  const int length = COsDirectory::GetAbsolutePath(entry->DataFile(), &absolute);
  // Owned before the length is tested, so the text is freed on the error path as well.
  const std::unique_ptr<char[]> owned(absolute);
  if (length < 0 || !owned) {
    ReportInputFailure("Cannot open file.");
    return false;
  }
  // Tested here so that a missing file gets a message of its own and not the read error from
  // Write.
  if (!COsFile::Exists(owned.get())) {
    ReportInputFailure("Data File Not Existed");
    return false;
  }
  *path = owned.get();
  return true;
}

// Sends empty counters, since no block has been exchanged when the input fails.
void CVXN27_Bram_STD::ReportInputFailure(const char* message) { ReportFailed(vxhost::kErrorTaskInput, {}, message); }
