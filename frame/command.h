// The base of every table command: the four conversion operations and the dispatch of the
// host's conversion callbacks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "vxhost/callbacks.h"
#include "vxhost/contract.h"
#include "vxhost/executor.h"

namespace vxn27 {

// Record bytes of one package, framing excluded: the host's bound.
using vxhost::kMaxPackageData;

}  // namespace vxn27

class CVXN27Command : public CVXCommandExecutor {
 public:
  CVXN27Command();
  ~CVXN27Command() override;

  void ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) override;

  // Object to record: the record length, or a negative code. *record is new[].
  virtual int StructDataToScaleData(void* object, int control, unsigned char** record);
  // Packs records of objects from start on until the package is full; returns the number
  // of entries in records, or a negative code (records then emptied and freed).
  virtual int StructDataListToScaleData(std::vector<void*>* objects, uint32_t start, int control,
                                        std::vector<unsigned char*>* records, int* recordLength);
  // Record to object: 1 when *object received a new host object.
  virtual int ScaleDataToStructData(unsigned char* record, int length, void** object);
  // The default record: one zero byte for control 4, else record size zero bytes.
  virtual int DefaultDataToScaleData(int control, unsigned char** record);

 protected:
  // Sets the settings of a table command in one place.
  // A setting left empty keeps the host base's initial value.
  struct Settings {
    const char* logName;
    const char* tableName;
    std::optional<int> commandNo = std::nullopt;
    std::optional<uint32_t> recordSize = std::nullopt;
    std::optional<uint32_t> maxRecordsPerPackage = std::nullopt;
    std::initializer_list<int> flags = {};  // flag numbers 1..6 set to 1
  };
  void Configure(const Settings& settings);

  // Answers a callback: initialises the out record and marks it handled.
  void Answer(_SCBCommonOutData** out, int result);
  // Hands a record and its length to the host as a pair.
  static void AnswerPair(_SCBCommonOutData* out, void* data, int length);

  // The scale's decimal digits when set, else the user setting.
  int DecimalDigits() const;
};
