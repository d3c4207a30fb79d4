// The store's HTTP side, beside the scales' sync and the intake in `n27 serve`: the scales'
// status, the stored tickets streamed, the day's sales reports, gap events, Prometheus
// metrics, a health check and the dashboard, all read-only; importing master data and a
// scale's resync only with the bearer token of [http] token_file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service/store_config.h"
#include "service/store_service.h"

namespace n27 {

class HttpApi {
 public:
  // Reads the token file and binds [http] listen; throws InputError naming what cannot be used.
  // Serves in a thread of its own until destroyed.
  HttpApi(StoreService& service, const StoreConfig& config);
  ~HttpApi();
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;

  int Port() const;

 private:
  class Server;
  std::unique_ptr<Server> m_server;
};

// GET url + path, its JSON body; throws InputError naming the option and the URL when the
// server cannot be reached, answers other than 200 or gives no JSON.
nlohmann::ordered_json HttpGetJson(const std::string& url, const std::string& path, const std::string& option);

// A file of the dashboard, built into the program: its content type and bytes.
struct DashboardFile {
  std::string_view contentType;
  std::string_view bytes;
};
// The file at a path of the dashboard's folder ("index.html"); none for any other path.
std::optional<DashboardFile> DashboardAsset(std::string_view path);

}  // namespace n27
