/*
 * Answers the host's conversion callbacks for a table command and supplies the defaults that a
 * concrete table overrides. ExecuteCommonData finds the callback by name in a table, writes a
 * failure answer, then runs the matching handler, which calls one of the virtual conversions and
 * replaces the failure on success. Buffers made by a conversion pass to the host through the out
 * record, or are freed here when the conversion is refused. Configure sets the record size and
 * package limit that the list and default conversions read.
 */
#include "frame/command.h"

#include "vxhost/objects/core.h"
#include "vxhost/os.h"
#include "vxhost/settings.h"

namespace {

bool Is(const _SCBCommonData* data, const char* name) {
  return COsString::Compare(data->szCallbackName, name, true) == 0;
}

// The parameter array of a callback, when it has at least count entries.
void** ParamsOf(const _SCBCommonData* data, int count) {
  // An absent array and one that is too short both come back as null, so the caller needs a single
  // test.
  return data->pParams != nullptr && data->nParamCount >= count ? data->pParams : nullptr;
}

// With a count of 0 nothing is looked at and the result is false; the default conversion relies on
// this, because its pParams is not an array of pointers.
bool AnyNull(void** params, int count) {
  for (int i = 0; i < count; ++i)
    if (params[i] == nullptr) return true;
  return false;
}

}  // namespace

CVXN27Command::CVXN27Command() : CVXCommandExecutor(COsGuid::NewGuid()) { Name("VXScaleN27.CVXN27Command"); }

CVXN27Command::~CVXN27Command() = default;

void CVXN27Command::Configure(const Settings& settings) {
  Name(settings.logName);
  TableName(settings.tableName);
  // An optional that holds 0 still counts as set and overwrites the base's value.
  if (settings.commandNo) m_nCommandNo = *settings.commandNo;
  if (settings.recordSize) m_nRecordSize = *settings.recordSize;
  if (settings.maxRecordsPerPackage) m_nMaxRecordsPerPackage = *settings.maxRecordsPerPackage;
  // Flag numbers start at 1 and the array at 0, so flag 3 sets m_flags[2]. Numbers outside the
  // range are ignored, and flags not listed keep their value.
  for (int flag : settings.flags)
    if (flag >= 1 && flag <= kFlagCount) m_flags[flag - 1] = 1;
}

void CVXN27Command::Answer(_SCBCommonOutData** out, int result) {
  // This has to come first, because the next lines write through *out.
  InitCommonOutCallbackData(out);
  (*out)->bHandled = true;
  (*out)->nResult = result;
}

void CVXN27Command::AnswerPair(_SCBCommonOutData* out, void* data, int length) {
  // The pair and the length are both allocated here and never freed here; the count is 2 because
  // data and length are separate out parameters.
  out->pOutParam = new _SCBDataPair{data, new int(length)};
  out->nOutParamCount = 2;
}

int CVXN27Command::DecimalDigits() const {
  if (m_pScale != nullptr) {
    const CNullable<int32_t> digits = m_pScale->DecimalDigits();
    // Zero digits is a valid setting of the scale and does not fall through to the user setting.
    if (digits.HasValue()) return digits;
  }
  return CUserSettings::GetInstance()->DecimalDigits();
}

void CVXN27Command::ExecuteCommonData(_SCBCommonData* data, _SCBCommonOutData** out) {
  // A conversion hands its new[] record over as a pair; a refused one leaves the failure.
  static constexpr auto answerRecord = [](_SCBCommonOutData* answer, unsigned char* record, int length) {
    // A length of 0 counts as refused too. The record may still be null here, which delete[]
    // accepts.
    if (length <= 0) {
      delete[] record;
      return;
    }
    answer->nResult = 0;
    AnswerPair(answer, record, length);
  };
  using Handler = void (*)(CVXN27Command& command, void** params, _SCBCommonOutData* answer);
  // One row per callback. The handlers capture nothing, so they convert to plain function pointers
  // and the table can be constexpr; the command is passed in instead.
  struct Conversion {
    const char* name;
    // Entries the parameter array must hold; 0: the parameter field points straight at the
    // one argument.
    int paramCount;
    Handler handle;
  };
  static constexpr Conversion kConversions[] = {
      {vxhost::kConvertList, 4,
       [](CVXN27Command& command, void** params, _SCBCommonOutData* answer) {
         auto* records = static_cast<std::vector<unsigned char*>*>(params[3]);
         int recordLength = 0;
         // A negative start turns into a huge unsigned one, so the packing loop finds no object at
         // that index and adds nothing.
         const int count = command.StructDataListToScaleData(
             static_cast<std::vector<void*>*>(params[0]), static_cast<uint32_t>(*static_cast<int*>(params[1])),
             *static_cast<int*>(params[2]), records, &recordLength);
         // The count is stored even when negative, so the host sees the code of the refused
         // object. A count of 0 is answered without a pair.
         answer->nResult = count;
         if (count > 0) AnswerPair(answer, records, recordLength);
       }},
      {vxhost::kConvertObject, 2,
       [](CVXN27Command& command, void** params, _SCBCommonOutData* answer) {
         unsigned char* record = nullptr;
         const int length = command.StructDataToScaleData(params[0], *static_cast<int*>(params[1]), &record);
         answerRecord(answer, record, length);
       }},
      {vxhost::kConvertRecord, 2,
       [](CVXN27Command& command, void** params, _SCBCommonOutData* answer) {
         void* object = nullptr;
         const int made = command.ScaleDataToStructData(static_cast<unsigned char*>(params[0]),
                                                        *static_cast<int*>(params[1]), &object);
         // Any result that is not positive leaves the failure already written by the dispatcher.
         if (made <= 0) return;
         answer->nResult = 0;
         answer->pOutParam = object;
         answer->nOutParamCount = 1;
       }},
      {vxhost::kConvertDefault, 0,
       [](CVXN27Command& command, void** params, _SCBCommonOutData* answer) {
         unsigned char* record = nullptr;
         // Here params is not an array: the pointer itself is the address of the control number,
         // so it is reinterpreted and not indexed.
         const int length = command.DefaultDataToScaleData(*reinterpret_cast<int*>(params), &record);
         answerRecord(answer, record, length);
       }},
  };

  if (data == nullptr || out == nullptr) return;
  for (const Conversion& conversion : kConversions) {
    // A callback that matches no row leaves *out untouched.
    if (!Is(data, conversion.name)) continue;
    // A parameter array too short for the conversion leaves the callback unanswered; a
    // missing argument answers it with the failure.
    if (conversion.paramCount > 0 && ParamsOf(data, conversion.paramCount) == nullptr) return;
    // The failure goes in before the arguments are checked, so each early return below, and each
    // handler that gives up, already has a valid answer.
    Answer(out, vxhost::kFailed);
    // The null test on pParams matters for a row with paramCount 0, which skipped the check above.
    if (data->pParams == nullptr || AnyNull(data->pParams, conversion.paramCount)) return;
    conversion.handle(*this, data->pParams, *out);
    return;
  }
}

// A table that does not override this refuses the conversion, and the list conversion then fails
// at its first object.
int CVXN27Command::StructDataToScaleData(void*, int, unsigned char**) { return vxhost::kFailed; }

int CVXN27Command::ScaleDataToStructData(unsigned char*, int, void**) { return vxhost::kFailed; }

int CVXN27Command::StructDataListToScaleData(std::vector<void*>* objects, uint32_t start, int control,
                                             std::vector<unsigned char*>* records, int* recordLength) {
  // Records already in the vector are not cleared: they count towards the package limits and the
  // returned number.
  for (size_t i = start; i < objects->size(); ++i) {
    unsigned char* record = nullptr;
    // A null entry in the host's vector has nothing to convert: it fails like a refused object.
    void* object = (*objects)[i];
    const int length = object ? StructDataToScaleData(object, control, &record) : vxhost::kFailed;
    *recordLength = length;
    if (length < 0) {
      delete[] record;
      // Packing is all or nothing: one refused object discards the records made before it as well.
      for (unsigned char* packed : *records) delete[] packed;
      records->clear();
      return length;
    }
    records->push_back(record);
    // Kept in 64 bits so that the product below cannot overflow. With records of 100 bytes, 13
    // packed leaves room (14 * 100 = 1400), while 14 packed stops the loop (15 * 100 = 1500, above
    // 1460). Both limits are tested after the push, so a single record goes in even when it alone
    // exceeds them.
    const uint64_t packed = records->size();
    // The byte bound uses the record just made: would one more of its kind still fit?
    if (packed >= m_nMaxRecordsPerPackage || (packed + 1) * static_cast<uint64_t>(length) > vxn27::kMaxPackageData) break;
  }
  return static_cast<int>(records->size());
}

int CVXN27Command::DefaultDataToScaleData(int control, unsigned char** record) {
  if (control == EControl_Default) {
    *record = new unsigned char[1]();
    return 1;
  }
  *record = new unsigned char[m_nRecordSize]();
  // With a record size of 0 this returns 0, which the dispatcher treats as refused and answers
  // with the failure.
  return static_cast<int>(m_nRecordSize);
}
