// A blocking HTTP client (http and https only, system trust store). Any thread; each request
// uses its own connection state, so one client may be used from several threads.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "framework/result.hpp"

namespace scrivan::framework {

struct HttpClientSettings {
  std::chrono::milliseconds timeout{30'000};  // the whole request
  long max_redirects = 10;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings) : settings_(settings) {}
  const HttpClientSettings& settings() const { return settings_; }

 private:
  HttpClientSettings settings_;
};

Result<HttpClient> build_http_client(HttpClientSettings settings = {});

// GET: the final status after redirects; the body is read and discarded. Transport failures and
// timeouts are errors with the transport's text.
Result<long> http_get(const HttpClient& client, std::string_view url);

}  // namespace scrivan::framework
