// The Windows build has no HTTP side: the HTTP library Debian gives is built for Linux alone.
#include "driver/errors.h"
#include "service/http_api.h"

namespace n27 {

class HttpApi::Server {};

HttpApi::HttpApi(StoreService&, const StoreConfig& config) {
  throw InputError(config.path +
                   ": [http]: this build of n27 (Windows) has no HTTP side; remove the section or serve from Linux");
}

HttpApi::~HttpApi() = default;

int HttpApi::Port() const { return 0; }

nlohmann::ordered_json HttpGetJson(const std::string& url, const std::string&, const std::string& option) {
  throw InputError(option + " " + url + ": this build of n27 (Windows) has no HTTP client");
}

}  // namespace n27
