/*
 * Fetches a URL with libcurl in two stages: http_get returns once the final response head is in,
 * and read_body or copy_body_to_file then takes the body. Both stages work on one Transfer, which
 * http_get sets up and hands to the HttpResponse. While run_until drives the multi handle, the
 * libcurl callbacks record headers, pauses and delivered bytes in that Transfer. Until read_body
 * sets a sink, on_body_piece pauses the transfer, so a caller can look at status and headers
 * before taking the body. Redirects are followed in a loop that reuses the same handles.
 */
#include "framework/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include "framework_test_certificate.hpp"
#include "url/parsed_url.hpp"

namespace scrivan::framework {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Global setup runs once even when several threads make their first request together. The result
// code is static too, so a failed setup is reported to later callers as well and is not tried
// again.
Result<void> init_curl_once() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK)
    return std::unexpected(std::string(curl_easy_strerror(code)));
  return {};
}

// Other 3xx codes, such as 300 and 304, are handed to the caller as ordinary responses.
bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Text made up of nothing but blanks gives an empty view. The result points into the argument and
// must not outlive it.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Header names are compared without regard to case. Only A to Z are folded, by adding 32, so the
// result does not depend on the locale; texts of different length are unequal.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

// The address of a Transfer must stay fixed, because configure gives libcurl pointers to it and to
// error_text. Copying is therefore deleted, and HttpResponse moves the owning pointer rather than
// the struct.
struct HttpResponse::Transfer {
  std::unique_ptr<CURLM, MultiDeleter> multi;
  std::unique_ptr<CURL, EasyDeleter> easy;  // declared after multi: cleaned up before it
  std::unique_ptr<curl_slist, HeaderListDeleter> request_headers;  // outlives every request
  bool attached = false;
  std::chrono::milliseconds timeout{};
  char error_text[CURL_ERROR_SIZE] = {};

  // The head of the response being received; a 1xx head is replaced by the one after it.
  std::vector<HttpHeader> headers;
  bool head_complete = false;

  const HttpBodySink* sink = nullptr;  // none until the body is asked for: the transfer pauses
  // Set when on_body_piece holds a piece back, and cleared by read_body before it resumes the
  // transfer.
  bool paused = false;
  std::string sink_error;
  std::uint64_t delivered = 0;
  // read_body adds the timeout to this moment, so the limit on a body measures silence and not
  // total duration.
  Clock::time_point last_data{};

  bool finished = false;
  CURLcode result = CURLE_OK;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { detach(); }

  // libcurl requires an easy handle to leave its multi handle before either is cleaned up, so the
  // destructor runs this ahead of the member deleters. The flag makes repeated calls harmless:
  // http_get may detach just before begin_request does so again.
  void detach() {
    if (attached)
      curl_multi_remove_handle(multi.get(), easy.get());
    attached = false;
  }
};

namespace {

using Transfer = HttpResponse::Transfer;

// libcurl calls this once for each header line, with bytes that are not null-terminated, so every
// view is bounded by the length. A return value other than that length would abort the transfer.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* raw) {
  auto& transfer = *static_cast<Transfer*>(raw);
  const std::size_t length = size * count;
  const std::string_view line = trimmed(std::string_view(data, length));
  const bool blank = std::string_view(data, length).find_first_not_of("\r\n") == std::string::npos;
  if (std::string_view(data, length).starts_with("HTTP/")) {
    transfer.headers.clear();
    transfer.head_complete = false;
  } else if (blank) {
    // The blank line closes a head. A status of 103 leaves head_complete false and the wait goes
    // on, while 200 sets it and lets receive_head return.
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    transfer.head_complete = status >= 200;  // an informational head is followed by another
  } else if ((data[0] == ' ' || data[0] == '\t') && !transfer.headers.empty()) {
    transfer.headers.back().value += " " + std::string(line);  // a folded continuation line
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.headers.push_back({std::string(trimmed(line.substr(0, colon))),
                                std::string(trimmed(line.substr(colon + 1)))});
  }
  return length;
}

// Takes body bytes from libcurl and passes them to the current sink. The view given to the sink is
// valid only during that call.
std::size_t on_body_piece(char* data, std::size_t size, std::size_t count, void* raw) {
  auto& transfer = *static_cast<Transfer*>(raw);
  if (transfer.sink == nullptr) {
    transfer.paused = true;  // the piece is kept by the transport and handed over again later
    return CURL_WRITEFUNC_PAUSE;
  }
  const std::size_t length = size * count;
  if (auto taken = (*transfer.sink)(std::string_view(data, length)); !taken) {
    // The sink's own message is kept because libcurl would report just a general write error;
    // failure_text prefers this one.
    transfer.sink_error = std::move(taken.error());
    return 0;  // ends the transfer with a write error
  }
  transfer.delivered += length;
  transfer.last_data = Clock::now();
  return length;
}

// Sets the options that hold for the whole redirect chain. The URL is set for each request by
// begin_request, and the header list by set_request_headers.
void configure(Transfer& transfer) {
  CURL* handle = transfer.easy.get();
  const long timeout_ms = static_cast<long>(transfer.timeout.count());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  // Pieces of up to 512 KiB: a download of hundreds of megabytes reaches its sink in about a
  // thousand calls rather than tens of thousands, at a buffer a probe can still afford.
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024L);
  // Redirects are followed here, one request at a time, so that each head is seen as it ends.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Since each redirect is a new request on this handle, the limit covers redirect targets too: a
  // Location naming a file: URL fails instead of being opened.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_piece);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.error_text);
  if (!build_values::test_ca_certificate.empty()) {
    // Test builds only: the stand-in service's own certificate is trusted as well.
    curl_blob blob{const_cast<char*>(build_values::test_ca_certificate.data()),
                   build_values::test_ca_certificate.size(), CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  }
}

// Credentials go only to the origin they were given for, as a browser's redirects keep them.
bool is_credential_header(std::string_view name) {
  return equal_ignoring_ascii_case(name, "Authorization") ||
         equal_ignoring_ascii_case(name, "Proxy-Authorization") ||
         equal_ignoring_ascii_case(name, "Cookie");
}

// A URL that cannot be parsed matches nothing, so in doubt the credentials are withheld.
bool same_origin(std::string_view a, std::string_view b) {
  const auto first = url::parse_absolute_url(a);
  const auto second = url::parse_absolute_url(b);
  return first && second && first->origin() == second->origin();
}

// Builds the list anew and gives it to the handle. The handle must be detached when this is
// called, because the old list is freed first and a running request would still be reading it.
Result<void> set_request_headers(Transfer& transfer, const std::vector<HttpHeader>& headers,
                                 bool with_credentials) {
  transfer.request_headers.reset();
  for (const auto& header : headers) {
    // A line break in a name or value would let it start another header line, and a colon in a
    // name would move the split between name and value. Such a header fails the whole request.
    if (header.name.find_first_of(":\r\n") != std::string::npos ||
        header.value.find_first_of("\r\n") != std::string::npos)
      return std::unexpected("invalid HTTP header " + header.name);
    if (!with_credentials && is_credential_header(header.name))
      continue;
    // libcurl treats "Name:" with nothing after it as an order to remove that header; "Name;" is
    // its form for sending one with an empty value.
    const std::string line =
        header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    // On failure curl_slist_append returns null and leaves the old list intact, so the owner keeps
    // it until success is certain.
    curl_slist* extended = curl_slist_append(transfer.request_headers.get(), line.c_str());
    if (extended == nullptr)
      return std::unexpected(std::string("could not create an HTTP request"));
    (void)transfer.request_headers.release();  // the same list, now one entry longer
    transfer.request_headers.reset(extended);
  }
  curl_easy_setopt(transfer.easy.get(), CURLOPT_HTTPHEADER, transfer.request_headers.get());
  return {};
}

Result<void> apply_options(Transfer& transfer, const HttpRequestOptions& options) {
  if (auto set = set_request_headers(transfer, options.headers, true); !set)
    return set;
  if (options.proxy)
    curl_easy_setopt(transfer.easy.get(), CURLOPT_PROXY, options.proxy->c_str());
  return {};
}

// Creates both handles and configures them without starting a request. On any failure the
// unique_ptr frees whatever has been made so far.
Result<std::unique_ptr<Transfer>> new_transfer(const HttpClientSettings& settings,
                                               const HttpRequestOptions& options) {
  auto transfer = std::make_unique<Transfer>();
  transfer->multi.reset(curl_multi_init());
  transfer->easy.reset(curl_easy_init());
  if (!transfer->multi || !transfer->easy)
    return std::unexpected(std::string("could not create an HTTP request"));
  transfer->timeout = settings.timeout;
  configure(*transfer);
  if (auto applied = apply_options(*transfer, options); !applied)
    return std::unexpected(std::move(applied.error()));
  return transfer;
}

// Picks the most specific message at hand: the sink's error, then libcurl's detailed text, then
// the general text for the result code.
std::string failure_text(const Transfer& transfer) {
  if (!transfer.sink_error.empty())
    return transfer.sink_error;
  if (transfer.error_text[0] != '\0')
    return transfer.error_text;
  return curl_easy_strerror(transfer.result);
}

// Resets what the previous request left behind and queues the next one. Network work starts when
// run_until first performs the transfer. Detaching comes first because a handle still attached
// cannot be added again.
Result<void> begin_request(Transfer& transfer, const std::string& url) {
  transfer.detach();
  transfer.headers.clear();
  transfer.head_complete = false;
  transfer.paused = false;
  transfer.finished = false;
  transfer.result = CURLE_OK;
  // libcurl may leave the buffer untouched, and failure_text would then show the message of an
  // earlier request.
  transfer.error_text[0] = '\0';
  curl_easy_setopt(transfer.easy.get(), CURLOPT_URL, url.c_str());
  if (const CURLMcode code = curl_multi_add_handle(transfer.multi.get(), transfer.easy.get());
      code != CURLM_OK)
    return std::unexpected(std::string(curl_multi_strerror(code)));
  transfer.attached = true;
  return {};
}

// Drains the multi handle's message queue. A transfer's result code arrives there, since
// curl_multi_perform itself reports only faults of the multi handle.
void note_finished(Transfer& transfer) {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(transfer.multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE) {
      transfer.finished = true;
      transfer.result = message->data.result;
    }
  }
}

// Rounds up, so 0.4 ms left gives 1 and 0 means that the deadline has truly passed. Rounding down
// would report a timeout early. Values beyond INT_MAX are capped to fit curl_multi_poll.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Runs the transfer until `reached()` holds or the transfer ends; fails once the clock passes
// `deadline()` first.
template <typename Reached, typename Deadline>
Result<void> run_until(Transfer& transfer, Reached reached, Deadline deadline,
                       std::string_view waiting_for) {
  while (true) {
    int running = 0;
    // The work comes before the clock check, so data that has already arrived still counts when
    // the deadline has just passed.
    if (const CURLMcode code = curl_multi_perform(transfer.multi.get(), &running); code != CURLM_OK)
      return std::unexpected(std::string(curl_multi_strerror(code)));
    note_finished(transfer);
    if (transfer.finished || reached())
      return {};
    // The deadline is asked for in every round because read_body's moves forward with each piece
    // received.
    const int wait_ms = milliseconds_until(deadline());
    if (wait_ms == 0) {
      return std::unexpected("Operation timed out after " +
                             std::to_string(transfer.timeout.count()) +
                             " milliseconds waiting for " + std::string(waiting_for));
    }
    if (const CURLMcode code = curl_multi_poll(transfer.multi.get(), nullptr, 0, wait_ms, nullptr);
        code != CURLM_OK)
      return std::unexpected(std::string(curl_multi_strerror(code)));
  }
}

// Returns the next URL, or nothing when the response is final. A redirect status without a
// Location header is also final and goes to the caller as it is.
std::optional<std::string> redirect_target(const Transfer& transfer) {
  long status = 0;
  curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (!is_followed_redirect(status))
    return std::nullopt;
  char* target = nullptr;  // the Location header resolved against the request's URL
  curl_easy_getinfo(transfer.easy.get(), CURLINFO_REDIRECT_URL, &target);
  if (target == nullptr)
    return std::nullopt;
  return std::string(target);
}

// Requests the URL and waits for the end of its head, or for the end of a transfer that failed
// before its head was complete.
Result<void> receive_head(Transfer& transfer, const std::string& url, Clock::time_point deadline) {
  if (auto begun = begin_request(transfer, url); !begun)
    return begun;
  auto ran = run_until(
      transfer, [&] { return transfer.head_complete; }, [&] { return deadline; },
      "the response head");
  if (!ran)
    return ran;
  // A failure after a complete head is let through here. The caller still gets status and headers,
  // and read_body reports the error from the stored result.
  if (!transfer.head_complete && transfer.result != CURLE_OK)
    return std::unexpected(failure_text(transfer));
  return {};
}

}  // namespace

// The special members are defined here, where Transfer is a complete type, as its unique_ptr needs
// for deletion.
HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

// Returns the first entry of that name. The view points into this response's headers and is valid
// while they remain unchanged.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (equal_ignoring_ascii_case(entry.name, name))
      return entry.value;
  }
  return std::nullopt;
}

// Refuses a timeout of zero or less and a negative redirect limit. A limit of 0 is allowed and
// makes the first redirect an error.
Result<HttpClient> build_http_client(HttpClientSettings settings) {
  if (settings.timeout.count() <= 0 || settings.max_redirects < 0)
    return std::unexpected(std::string("invalid HTTP client settings"));
  return HttpClient(settings);
}

Result<HttpResponse> http_get(const HttpClient& client, std::string_view url) {
  return http_get(client, url, HttpRequestOptions{});
}

Result<HttpResponse> http_get(const HttpClient& client, std::string_view url,
                              const HttpRequestOptions& options) {
  if (auto ready = init_curl_once(); !ready)
    return std::unexpected(ready.error());
  auto transfer = new_transfer(client.settings(), options);
  if (!transfer)
    return std::unexpected(std::move(transfer.error()));
  // One deadline covers all requests up to the final head, so a long chain of redirects cannot
  // stretch the timeout.
  const auto deadline = Clock::now() + client.settings().timeout;
  std::string target(url);
  bool credentials_sent = true;
  for (long redirects = 0;; ++redirects) {
    if (auto head = receive_head(**transfer, target, deadline); !head)
      return std::unexpected(std::move(head.error()));
    auto next = redirect_target(**transfer);
    if (!next)
      break;
    // Tested before the next request is made: with a limit of 2, two redirects are followed and
    // the third fails with "Maximum (2) redirects followed".
    if (redirects == client.settings().max_redirects)
      return std::unexpected("Maximum (" + std::to_string(redirects) + ") redirects followed");
    // The comparison is with the URL first asked for, not with the previous hop. The flag is not
    // set again, so a chain from A to B and back to A makes its last request without credentials.
    if (credentials_sent && !same_origin(url, *next)) {
      // Once the redirects leave the first origin, its credentials stay behind for good.
      (*transfer)->detach();
      credentials_sent = false;
      if (auto set = set_request_headers(**transfer, options.headers, false); !set)
        return std::unexpected(std::move(set.error()));
    }
    target = std::move(*next);
  }
  auto& received = **transfer;
  long status = 0;
  curl_easy_getinfo(received.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  char* effective_url = nullptr;
  curl_easy_getinfo(received.easy.get(), CURLINFO_EFFECTIVE_URL, &effective_url);
  // libcurl owns the effective URL's text, so it is copied before the transfer is handed over.
  std::string final_url = effective_url != nullptr ? effective_url : target;
  auto headers = std::move(received.headers);
  HttpResponse response(std::move(*transfer));
  response.status = status;
  response.url = std::move(final_url);
  response.headers = std::move(headers);
  return response;
}

// Delivers the body piece by piece on the calling thread and returns the total number of bytes the
// sink accepted. An empty body gives 0 without a call to the sink.
Result<std::uint64_t> read_body(HttpResponse& response, const HttpBodySink& sink) {
  auto& transfer = *response.transfer_;
  transfer.sink = &sink;
  // The silence limit starts now, so time the caller spent between head and body does not count
  // against it.
  transfer.last_data = Clock::now();
  // The sink belongs to the caller and may be gone after this call, so the pointer is cleared on
  // every way out, errors included.
  struct SinkRelease {
    Transfer& transfer;
    ~SinkRelease() { transfer.sink = nullptr; }
  } release{transfer};
  if (transfer.paused) {
    // Cleared before resuming because curl_easy_pause may call on_body_piece at once, within this
    // very call.
    transfer.paused = false;
    // Hands over the piece held back while only the head was wanted, then carries on.
    if (const CURLcode code = curl_easy_pause(transfer.easy.get(), CURLPAUSE_CONT);
        code != CURLE_OK) {
      transfer.result = code;
      return std::unexpected(failure_text(transfer));
    }
  }
  // No condition ends this wait early; it stops when the transfer finishes, fails or falls silent
  // for longer than the timeout.
  auto ran = run_until(
      transfer, [] { return false; }, [&] { return transfer.last_data + transfer.timeout; },
      "response data");
  if (!ran)
    return std::unexpected(std::move(ran.error()));
  if (transfer.result != CURLE_OK)
    return std::unexpected(failure_text(transfer));
  return transfer.delivered;
}

// Writes the body at the file's current position. The caller keeps ownership of the file and
// closes it; after an error the part already written stays there.
Result<std::uint64_t> copy_body_to_file(HttpResponse& response, std::FILE* file) {
  const auto system_error = [] {
    return std::unexpected(std::string(errno != 0 ? std::strerror(errno) : "write error"));
  };
  auto copied = read_body(response, [&](std::string_view piece) -> Result<void> {
    // A short write need not set errno. Clearing it first keeps an older, unrelated code out of
    // the message, which then reads "write error".
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size())
      return system_error();
    return {};
  });
  if (!copied)
    return copied;
  errno = 0;
  // fwrite may leave bytes in the stream's buffer, so a full disk can first show up here. Success
  // is reported once the buffer has been flushed.
  if (std::fflush(file) != 0)
    return system_error();
  return copied;
}

}  // namespace scrivan::framework
