#include "framework/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "framework_test_certificate.hpp"

namespace scrivan::framework {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

Result<void> init_curl_once() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK)
    return std::unexpected(std::string(curl_easy_strerror(code)));
  return {};
}

std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

void configure(CURL* handle, const HttpClientSettings& settings, const std::string& url,
               char* error_text) {
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, settings.max_redirects);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  if (!build_values::test_ca_certificate.empty()) {
    // Test builds only: the stand-in service's own certificate is the trusted authority.
    curl_blob blob{const_cast<char*>(build_values::test_ca_certificate.data()),
                   build_values::test_ca_certificate.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  }
}

}  // namespace

Result<HttpClient> build_http_client(HttpClientSettings settings) {
  if (auto ready = init_curl_once(); !ready)
    return std::unexpected(ready.error());
  if (settings.timeout.count() <= 0 || settings.max_redirects < 0)
    return std::unexpected(std::string("invalid HTTP client settings"));
  return HttpClient(settings);
}

Result<long> http_get(const HttpClient& client, std::string_view url) {
  if (auto ready = init_curl_once(); !ready)
    return std::unexpected(ready.error());
  EasyHandle handle(curl_easy_init());
  if (!handle)
    return std::unexpected(std::string("could not create an HTTP request"));
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string target(url);
  configure(handle.get(), client.settings(), target, error_text);
  if (const CURLcode code = curl_easy_perform(handle.get()); code != CURLE_OK) {
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return std::unexpected(std::move(text));
  }
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace scrivan::framework
