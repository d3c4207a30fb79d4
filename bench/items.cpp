// Item downloads as the host runs them: list callbacks from start index 0, 8 records a
// package, over 10,000 and 100,000 items. The cost per item must stay flat as the count
// grows: each callback converts only its own package, it does not walk the items before it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "host_calls.h"
#include "records/items/item.h"
#include "vxhost/objects/core.h"
#include "vxhost/objects/item.h"

namespace {

// An item with every field the record carries, and a second price and a date it skips.
std::unique_ptr<CVXObjectItem> MakeItem(int32_t pluNo) {
  auto item = std::make_unique<CVXObjectItem>();
  item->PluNo(pluNo);
  item->ItemGroupID(pluNo % 40);
  item->AlternativeItemIDs()->push_back(new char[14]{"4000000001001"});
  auto* text = new CVXObjectDescription();
  text->Type(static_cast<EDescriptionType>(0));
  text->Text(("Crème fraîche " + std::to_string(pluNo)).c_str());
  item->Descriptions()->push_back(text);
  auto* id = new CVXObjectDescription();
  id->Type(static_cast<EDescriptionType>(8));
  id->DesID(pluNo % 500);
  item->Descriptions()->push_back(id);
  for (const char* type : {"BasePrice", "Price2"}) {
    auto* price = new CVXObjectPluPrice();
    price->ValueTypeCode(type);
    price->Index(0);
    price->UnitOfMeasureCode(static_cast<EUnitOfMeasure>(7));
    price->PriceOverrideFlag(true);
    price->DiscountFlag(false);
    price->Price(3.49);
    item->ItemPrices()->push_back(price);
  }
  for (int type : {0, 1, 2}) {
    auto* date = new CVXObjectPluDate();
    date->UnitOfOffset(static_cast<EUnitOfPluDateOffset>(0));
    date->Type(static_cast<EPluDateType>(type));
    date->Value("14");
    item->Dates()->push_back(date);
  }
  auto* quantity = new CVXObjectFixedQuantity();
  quantity->UnitOfMeasureCode(static_cast<EUnitOfMeasure>(7));
  quantity->Value(1);
  item->FixedQuantity()->push_back(quantity);
  item->Taxes()->push_back(1);
  CVXObjectPluTares tares;
  auto* tare = new CVXObjectPluTareID();
  tare->TareID(3);
  tares.TareIDs()->push_back(tare);
  item->Tares(&tares);
  return item;
}

void ItemDownload(benchmark::State& state) {
  CVXWeighnetScale scale;
  scale.ScaleTypeNumber(5);
  CVXN27_Item_STD command;
  command.Scale(&scale);
  std::vector<std::unique_ptr<CVXObjectItem>> items;
  std::vector<void*> objects;
  for (int64_t i = 0; i < state.range(0); ++i) {
    items.push_back(MakeItem(static_cast<int32_t>(1000 + i)));
    objects.push_back(items.back().get());
  }
  for (auto _ : state) bench::Download(command, objects);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
  // Time per item: the rate of items per second, inverted.
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ItemDownload)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
