// The pricing tables in n27. Member prices and payment methods are ordinary tables; special
// prices go through the special price command's own callbacks, which hand out whole packages.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/hex.h"
#include "driver/input_files.h"
#include "driver/tables.h"
#include "driver/result_names.h"
#include "records/items/pricing_layout.h"
#include "vxhost/contract.h"
#include "vxhost/objects/pricing.h"

namespace n27 {
namespace {

// Makes a null answer an InputError naming the table, the command and the callback, so callers may
// dereference what they get. ReadSpecialPrice uses run.Call directly because there a null answer
// is an outcome it handles itself.
std::unique_ptr<_SCBCommonOutData> Answered(TableRun& run, const char* callback, void** params, int count) {
  std::unique_ptr<_SCBCommonOutData> out = run.Call(callback, params, count);
  if (out == nullptr)
    throw InputError(run.options().table + ": the " + run.command().Name() + " command does not answer " + callback);
  return out;
}

// The package an answer hands out; empty when it holds none.
std::vector<uint8_t> TakePackage(_SCBCommonOutData& out) {
  // Only an answer with exactly two out parameters is taken for a data pair; with any other shape
  // the cast below would be wrong.
  if (out.nOutParamCount != 2 || out.pOutParam == nullptr) return {};
  auto* pair = static_cast<_SCBDataPair*>(out.pOutParam);
  // The pair is taken over from here on and freed below, so the answer must not keep pointing at
  // it.
  out.pOutParam = nullptr;
  // Owns the bytes on every way out, including a failed copy into the vector.
  const std::unique_ptr<unsigned char[]> package(static_cast<unsigned char*>(pair->pData));
  const int length = *pair->pLength;
  delete pair->pLength;
  delete pair;
  if (package == nullptr || length <= 0) return {};
  return {package.get(), package.get() + length};
}

// As the host downloads a campaign: its own package, then its item packages from start
// index 0 on, each from where the last one ended.
void DownloadSpecialPrices(TableRun& run, ObjectFeed& objects) {
  for (size_t index = 0; objects.Hold(index, 1); ++index) {
    auto* campaign = static_cast<CVXObjectSpecialPrice*>(objects.At(index));
    // The campaign itself goes in place of the parameter array, hence the count of 0.
    const std::unique_ptr<_SCBCommonOutData> out =
        Answered(run, vxhost::kConvertSpecialPrice, reinterpret_cast<void**>(campaign), 0);
    std::vector<uint8_t> package = TakePackage(*out);
    const nlohmann::ordered_json line = {{"index", index}, {"result", out->nResult}, {"package", ToHex(package)}};
    // Emitted before the result is checked, so a refused campaign's answer still reaches the sink.
    // A negative result counts as 0 records.
    run.Emit(line, {.start = index, .records = std::max(out->nResult, 0), .package = std::move(package)});
    if (out->nResult <= 0)
      throw InputError(InputName(run.options().input) + ": the " + run.command().Name() + " command refused special price " +
                       std::to_string(index) + " (result " + NamedResult(out->nResult) + ")");
    std::vector<CVXObjectSpecialPricePlu*>* plus = campaign->SpecialPricePlus();
    // The callback decides how many items a package takes. With 5 items and results 3 and 2, the
    // calls start at 0 and 3 and the loop ends at 5; an empty list makes no call.
    for (int start = 0; static_cast<size_t>(start) < plus->size();) {
      void* params[] = {campaign, plus, &start};
      const std::unique_ptr<_SCBCommonOutData> items = Answered(run, vxhost::kConvertSpecialPricePluList, params, 3);
      const int result = items->nResult;
      std::vector<uint8_t> package = TakePackage(*items);
      const nlohmann::ordered_json line = {{"index", index}, {"start", start}, {"result", result}, {"package", ToHex(package)}};
      // start stays the campaign's index and itemStart tells its packages apart; PackagesToScale
      // then counts progress by campaign, not by item.
      run.Emit(line, {.start = index, .itemStart = start, .records = std::max(result, 0), .package = std::move(package)});
      // Zero must stop here too: start would not advance and the loop would never end.
      if (result <= 0)
        throw InputError(InputName(run.options().input) + ": the " + run.command().Name() + " command refused the items of special price " +
                         std::to_string(index) + " from index " + std::to_string(start) + " (result " + NamedResult(result) + ")");
      start += result;
    }
  }
}

// The scale does not report special prices back; the command says so by not answering.
void ReadSpecialPrice(TableRun& run, std::span<const uint8_t> record, size_t line) {
  // The record is a read-only view, while the callback's parameters are mutable pointers, so it
  // gets a copy.
  std::vector<unsigned char> bytes(record.begin(), record.end());
  int length = static_cast<int>(bytes.size());
  void* params[] = {bytes.data(), &length};
  // ReadsBack turns this error into false, so ReadTable refuses the table before it asks the scale
  // for anything.
  if (run.Call(vxhost::kReadSpecialPrice, params, 2) == nullptr)
    throw InputError(InputName(run.options().input) + " line " + std::to_string(line) + ": the " + run.command().Name() +
                     " command does not read special prices back from the scale");
}

// The empty packages of both tables for the control value.
void DefaultSpecialPricePackages(TableRun& run) {
  for (const char* callback : {vxhost::kDefaultSpecialPrice, vxhost::kDefaultSpecialPricePlu}) {
    // Passed by address in place of a parameter array; a fresh copy each time keeps one callback's
    // changes from the next.
    int control = run.options().control;
    const std::unique_ptr<_SCBCommonOutData> out = Answered(run, callback, reinterpret_cast<void**>(&control), 0);
    std::vector<uint8_t> package = TakePackage(*out);
    // The count follows the package, not the result; PackagesToScale leaves an empty package
    // unsent.
    const int records = package.empty() ? 0 : 1;
    const nlohmann::ordered_json line = {{"callback", callback}, {"result", out->nResult}, {"package", ToHex(package)}};
    run.Emit(line, {.records = records, .package = std::move(package)});
  }
}

}  // namespace

// keyBytes limits how many records ReadTable accepts: a 2-byte key allows 65,536, while 0 or 4 and
// more leave the limit to the read index.
std::vector<TableDefinition> PricingTables() {
  return {{.name = "SpecialPrice",
           .objects = ObjectsOf<CVXObjectSpecialPrice>(),
           .encode = DownloadSpecialPrices,
           .decodeRecord = ReadSpecialPrice,
           .defaultRecord = DefaultSpecialPricePackages,
           .sample = "SpecialPrice.json"},
          {.name = "MemberPrice",
           .objects = ObjectsOf<CVXObjectMemberPrice>(),
           .sample = "MemberPrice.json",
           .keyBytes = vxn27::member_price::kFields[0].width},
          {.name = "PaymentMethod",
           .objects = ObjectsOf<CVXObjectPaymentMethod>(),
           .sample = "PaymentMethod.json",
           .keyBytes = vxn27::payment_method::kFields[0].width}};
}

}  // namespace n27
