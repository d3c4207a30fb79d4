// Items enough for a store's sync to last many packages: the samples' first item under other
// PLU numbers, for the tests and benchmarks of the store service and the chain.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vxtest {

// Writes `count` copies of the samples' first item to `path`, PLU numbers from `firstPlu` on,
// without its alternative item IDs (one item's, which would clash between copies); `price`,
// when given, sets each one's price from its PLU number. Returns `path`.
inline std::string WriteSampleItems(const std::filesystem::path& path, int firstPlu, int count,
                                    const std::function<double(int plu)>& price = {}) {
  std::ifstream in(std::string(VX_SAMPLES_DIR) + "/items.json");
  const nlohmann::json sample = nlohmann::json::parse(in).at(0);
  nlohmann::json items = nlohmann::json::array();
  for (int plu = firstPlu; plu < firstPlu + count; ++plu) {
    nlohmann::json item = sample;
    item["PluNo"] = plu;
    if (price) item["ItemPrices"][0]["Price"] = price(plu);
    item.erase("AlternativeItemIDs");
    items.push_back(std::move(item));
  }
  std::ofstream(path) << items.dump();
  return path.string();
}

}  // namespace vxtest
