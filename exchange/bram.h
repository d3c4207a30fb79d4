// The memory backup command: copies the scale's backup memory block by block into a file
// under the task's Output folder (read), and writes such a file back into the scale (write).
#pragma once

#include <span>
#include <string>

#include "exchange/scale_exchange.h"
#include "vxhost/os.h"

class CVXN27_Bram_STD : public CVXN27ExchangeCommand {
 public:
  CVXN27_Bram_STD();

  void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) override;
  int Read() override;
  int Write() override;

 protected:
  int StoreBlock(std::span<const uint8_t> block) override;

 private:
  // One block (or the closing record) to the scale: package, conversion report, exchange
  // and reply check; true when the scale accepted it.
  bool SendBlock(uint32_t address, std::span<const uint8_t> contents);
  // The backup file's name within the Output folder, or nothing after a report when the
  // device ID cannot be a plain file name there.
  bool BackupFileName(std::string* name);
  bool ReadBlocks();
  bool WriteResult(const std::string& backupName);
  // The file named by the task input, or nothing after a report.
  bool InputFile(std::string* path);
  void ReportInputFailure(const char* message);
  void ReportSaveFailure();  // "Save File Error", counted as one more failed

  std::string m_backupPath;       // where the blocks of the running read go
  COsFile m_backupFile;           // open from the first block the running read stores to its end
  uint32_t m_requestedAddress = 0;  // of the block the running read asked for last
};
