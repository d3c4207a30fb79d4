// Throughput of the pricing tables: a long special price campaign sent package by package,
// a member price download, and payment method records both ways.
#include <benchmark/benchmark.h>

#include <vector>

#include "host_calls.h"
#include "frame/command.h"
#include "records/items/member_price.h"
#include "records/items/payment_method.h"
#include "records/items/special_price.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/pricing.h"

namespace {

using bench::FreeAnswer;
using bench::Send;

// A campaign of n items, sent as the host sends it: item packages from start index 0 on.
void SpecialPriceItemPackages(benchmark::State& state) {
  CVXWeighnetScale scale;
  scale.ScaleTypeNumber(5);
  CVXObjectCommand task;
  task.Control(EControl_Write);
  CVXN27_SpecialPrice_STD command;
  command.Scale(&scale);
  command.Command(&task);
  CVXObjectSpecialPrice campaign;
  campaign.SpecialPriceID(7);
  for (int64_t i = 0; i < state.range(0); ++i) {
    auto* plu = new CVXObjectSpecialPricePlu();
    plu->PluNo(static_cast<int32_t>(1000 + i));
    plu->DepartmentID(1);
    plu->Value(1.99);
    campaign.SpecialPricePlus()->push_back(plu);
  }
  for (auto _ : state) {
    for (int start = 0; static_cast<size_t>(start) < campaign.SpecialPricePlus()->size();) {
      void* params[] = {&campaign, campaign.SpecialPricePlus(), &start};
      _SCBCommonOutData* out = Send(command, vxhost::kConvertSpecialPricePluList, params, 3);
      start += out->nResult;
      FreeAnswer(out, true);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SpecialPriceItemPackages)->Arg(1000);

// Member prices through the list callback, 8 records a package.
template <class Command>
void MemberPriceDownload(benchmark::State& state) {
  Command command;
  std::vector<CVXObjectMemberPrice> prices(static_cast<size_t>(state.range(0)));
  std::vector<void*> objects;
  for (size_t i = 0; i < prices.size(); ++i) {
    prices[i].PluNo(static_cast<int32_t>(i));
    prices[i].MemberLevel(static_cast<int32_t>(i % 4));
    prices[i].Price(2.5);
    objects.push_back(&prices[i]);
  }
  int control = EControl_Write;
  for (auto _ : state) {
    for (int start = 0; static_cast<size_t>(start) < objects.size();) {
      std::vector<unsigned char*> records;
      void* params[] = {&objects, &start, &control, &records};
      _SCBCommonOutData* out = Send(command, vxhost::kConvertList, params, 4);
      start += out->nResult;
      for (unsigned char* record : records) delete[] record;
      FreeAnswer(out, false);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(MemberPriceDownload<CVXN27_MemberPrice_STD>)->Arg(1000);
BENCHMARK(MemberPriceDownload<CVXN27_MemberPrice_Norvale>)->Arg(1000);

// One payment method record made and read back (the name goes through the charset).
void PaymentMethodRoundTrip(benchmark::State& state) {
  CVXN27_PaymentMethod_STD command;
  CVXObjectPaymentMethod method;
  method.PaymentID(3);
  method.PaymentName("Debit card");
  method.DriverName(static_cast<EPaymentDriverName>(2));
  for (auto _ : state) {
    unsigned char* record = nullptr;
    const int length = command.StructDataToScaleData(&method, EControl_Write, &record);
    void* object = nullptr;
    command.ScaleDataToStructData(record, length, &object);
    auto* back = static_cast<CVXObjectPaymentMethod*>(object);
    CVXObjectPaymentMethod::FreeInstance(&back);
    delete[] record;
  }
}
BENCHMARK(PaymentMethodRoundTrip);

}  // namespace

BENCHMARK_MAIN();
