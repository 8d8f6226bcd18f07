// A blocking HTTP client (GET over http and https; certificates checked against the system
// trust store, and in test builds also against the stand-in service's certificate).
//
// A request is read head first: http_get returns once the final response's status line and
// headers have arrived (redirects followed), so the caller decides from them alone. The body is
// then read only if asked for, streamed into a sink piece by piece; it is never held whole.
//
//   auto client = build_http_client();                      // 30 s, at most 10 redirects
//   auto response = http_get(*client, url);                 // head only
//   if (!response) ...;                                     // transport error, timeout
//   if (response->status < 200 || response->status > 299) ...;  // decide from the head
//   auto copied = copy_body_to_file(*response, file);       // or read_body(*response, sink)
//
// Dropping an HttpResponse without reading its body closes the connection; nothing more is read.
//
// Timeout: the whole head (connecting, TLS, every redirect, the final status line and headers)
// must arrive within `timeout`; after that, `timeout` bounds each wait for the next piece of the
// body, so a long download that keeps receiving data never times out.
//
// Threads: any thread. A client holds only settings and may be shared; a response is used by
// one thread at a time (it may move between threads).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/result.hpp"

namespace scrivan::framework {

struct HttpClientSettings {
  std::chrono::milliseconds timeout{30'000};  // for the head, then for each wait for body data
  long max_redirects = 10;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings) : settings_(settings) {}
  const HttpClientSettings& settings() const { return settings_; }

 private:
  HttpClientSettings settings_;
};

// Checks the settings. Cheap: the transport itself is set up by the first request.
Result<HttpClient> build_http_client(HttpClientSettings settings = {});

struct HttpHeader {
  std::string name;   // as the server wrote it
  std::string value;  // surrounding blanks removed
};

// Receives one piece of the body; an error stops the transfer and is returned by read_body.
using HttpBodySink = std::function<Result<void>(std::string_view piece)>;

class HttpResponse {
 public:
  struct Transfer;  // the transport's state, private to the implementation

  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  long status = 0;                  // of the final response, after redirects
  std::string url;                  // the final URL
  std::vector<HttpHeader> headers;  // of the final response, in order

  // The first header of that name (compared without regard to ASCII case), or nothing.
  std::optional<std::string_view> header(std::string_view name) const;

  friend Result<std::uint64_t> read_body(HttpResponse& response, const HttpBodySink& sink);

 private:
  std::unique_ptr<Transfer> transfer_;
};

// GET: returns once the final head has arrived. Transport failures, timeouts and more redirects
// than allowed are errors with the transport's text.
Result<HttpResponse> http_get(const HttpClient& client, std::string_view url);

// What one GET sends beyond the URL.
struct HttpRequestOptions {
  // Sent with the request and with each redirect it follows; "Authorization",
  // "Proxy-Authorization" and "Cookie" only while the redirects stay on the first URL's origin.
  std::vector<HttpHeader> headers;
  std::optional<std::string> proxy;  // a proxy URL ("http://host:port", "socks5://...")
};
Result<HttpResponse> http_get(const HttpClient& client, std::string_view url,
                              const HttpRequestOptions& options);

// Streams the rest of the body into the sink until it has all arrived; returns the number of
// bytes handed to the sink. A body cut short (fewer bytes than announced, a broken chunked
// encoding) is an error. Call once per response.
Result<std::uint64_t> read_body(HttpResponse& response, const HttpBodySink& sink);

// read_body into an open file, written as it arrives; write errors carry the system's text.
// The caller owns (and closes) the file.
Result<std::uint64_t> copy_body_to_file(HttpResponse& response, std::FILE* file);

}  // namespace scrivan::framework
