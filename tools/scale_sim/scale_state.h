// What a simulated N27 scale holds (its tables, its backup memory and its clock) and how it
// applies one request frame to them, as the scale does. No sockets here: the simulator
// feeds it the frames it receives and sends back what it answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "vxhost/nullable.h"

namespace n27 {

// A simulator that cannot start or keep its state: a port it cannot listen on, a state
// folder it cannot make, read or write. The one line says which.
class SimulatorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request of the scale's frame: its fields, once its length and CRC hold.
struct ScaleRequest {
  int control = 0;
  int table = 0;
  uint32_t count = 0;
  uint32_t recordLength = 0;
  std::vector<uint8_t> data;
};
std::optional<ScaleRequest> ParseRequest(const std::vector<uint8_t>& frame);

// A reply frame of the scale for a request's control value and table.
std::vector<uint8_t> ReplyFrame(int control, int table, uint16_t status, uint32_t count, uint32_t recordLength,
                                const std::vector<uint8_t>& data);

class ScaleState {
 public:
  explicit ScaleState(std::vector<uint8_t> memory);

  // Keeps memory, clock and tables in files of the folder from now on: what the folder
  // holds already replaces the state, and every change is written back atomically.
  // Throws SimulatorError naming the file that cannot be read or written.
  void KeepIn(const std::filesystem::path& folder);

  // The reply to one request frame; empty for none (a frame the scale cannot read). A
  // request identical to the last one applied (a resend after a lost reply) is answered
  // again without being applied twice. A reply to a read echoes the low 24 bits of the
  // index or address asked for in bytes 13-15, so that the host can tell which read it
  // answers.
  std::vector<uint8_t> Answer(const std::vector<uint8_t>& frame);

  const std::vector<uint8_t>& Memory() const { return m_memory; }
  // A table's records in key order.
  std::vector<std::vector<uint8_t>> Records(int table) const;
  void AddRecord(int table, std::vector<uint8_t> record);
  _STSystemTime Clock() const;
  // From now on a read past a table's last record is answered with that record again, as a
  // scale that has lost the end of its table would: the read never ends.
  void NeverEndReads() { m_endlessReads = true; }

 private:
  using Handler = std::vector<uint8_t> (ScaleState::*)(const ScaleRequest&);
  // What a table does for each control value that changes or reads it.
  struct TableHandlers {
    Handler read;
    Handler write;
    Handler deleteByKey;
    Handler clear;
  };
  static const TableHandlers& HandlersOf(int table);
  std::vector<uint8_t> Apply(const ScaleRequest& request);

  // The backup memory.
  std::vector<uint8_t> ReadBlock(const ScaleRequest& request);
  std::vector<uint8_t> WriteBlocks(const ScaleRequest& request);
  // The clock.
  std::vector<uint8_t> ReadClock(const ScaleRequest& request);
  std::vector<uint8_t> SetClock(const ScaleRequest& request);
  // Every other table, its records kept in key order.
  std::vector<uint8_t> ReadRecord(const ScaleRequest& request);
  std::vector<uint8_t> StoreRecords(const ScaleRequest& request);
  std::vector<uint8_t> DeleteRecords(const ScaleRequest& request);
  std::vector<uint8_t> ClearTable(const ScaleRequest& request);
  // A control value the table does not take.
  std::vector<uint8_t> Refuse(const ScaleRequest& request);

  void StoreRecord(int table, std::vector<uint8_t> record);
  void Save(bool memory, bool clock, bool tables) const;
  void Load();

  std::vector<uint8_t> m_memory;
  std::vector<uint8_t> m_restoring;  // blocks of a restore until its closing record
  std::map<int, std::vector<std::vector<uint8_t>>> m_tables;
  int64_t m_clockOffsetSeconds = 0;  // the scale's clock minus the host computer's
  // The last request that changed the scale, and what it was answered.
  std::vector<uint8_t> m_lastApplied;
  std::vector<uint8_t> m_lastReply;
  std::optional<std::filesystem::path> m_folder;
  bool m_endlessReads = false;
};

}  // namespace n27
