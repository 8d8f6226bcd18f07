#include "model_request.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "model_test_certificate.hpp"

namespace scrivan::global_dictation {
namespace {

constexpr long wait_seconds = 30;
constexpr long max_redirects = 10;

framework::Result<void> init_curl_once() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) {
    return std::unexpected(std::string(curl_easy_strerror(code)));
  }
  return {};
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// One transfer driven by a multi handle: it runs until the first body data arrives (the head is
// then complete), pauses there, and resumes when the body is asked for.
class CurlModelResponse final : public ModelResponse {
 public:
  CurlModelResponse() : easy_(curl_easy_init()), multi_(curl_multi_init()) {}
  ~CurlModelResponse() override {
    if (easy_ && multi_) {
      curl_multi_remove_handle(multi_.get(), easy_.get());
    }
  }
  CurlModelResponse(const CurlModelResponse&) = delete;
  CurlModelResponse& operator=(const CurlModelResponse&) = delete;

  framework::Result<void> send(const std::string& url) {
    if (!easy_ || !multi_) {
      return std::unexpected(std::string("could not create an HTTP request"));
    }
    configure(url);
    curl_multi_add_handle(multi_.get(), easy_.get());
    while (!head_complete_ && !finished_) {
      if (auto ran = run_once(); !ran) {
        return ran;
      }
    }
    if (finished_ && result_ != CURLE_OK) {
      return std::unexpected(error_text());
    }
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status_);
    return {};
  }

  long status() const override { return status_; }

  framework::Result<void> copy_body_to(std::FILE* file) override {
    file_ = file;
    if (!finished_) {
      // libcurl hands the paused data over again first.
      curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    }
    while (!finished_) {
      if (auto ran = run_once(); !ran) {
        return ran;
      }
    }
    if (!write_error_.empty()) {
      return std::unexpected(write_error_);
    }
    if (result_ != CURLE_OK) {
      return std::unexpected(error_text());
    }
    return {};
  }

 private:
  void configure(const std::string& url) {
    CURL* handle = easy_.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, wait_seconds);
    // No byte for 30 s ends the transfer, however long the whole download takes.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, wait_seconds);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlModelResponse::on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer_);
    if (!model_test_ca_certificate.empty()) {
      // Test builds only: the stand-in service's own certificate is the trusted authority.
      curl_blob blob{const_cast<char*>(model_test_ca_certificate.data()),
                     model_test_ca_certificate.size(), CURL_BLOB_COPY};
      curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
    }
  }

  framework::Result<void> run_once() {
    int running = 0;
    if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
      return std::unexpected(std::string("the HTTP transfer failed"));
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = message->data.result;
      }
    }
    if (!finished_) {
      curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
    }
    return {};
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* response = static_cast<CurlModelResponse*>(self);
    const std::size_t bytes = size * count;
    if (!response->file_) {
      // The head is complete; the body waits until it is asked for.
      response->head_complete_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (std::fwrite(data, 1, bytes, response->file_) != bytes) {
      response->write_error_ = std::error_code(errno, std::generic_category()).message();
      return 0;
    }
    return bytes;
  }

  std::string error_text() const {
    return error_buffer_[0] != '\0' ? std::string(error_buffer_)
                                    : std::string(curl_easy_strerror(result_));
  }

  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  bool head_complete_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  long status_ = 0;
  std::FILE* file_ = nullptr;
  std::string write_error_;
};

}  // namespace

framework::Result<std::unique_ptr<ModelResponse>> send_model_request(const std::string& url) {
  if (auto ready = init_curl_once(); !ready) {
    return std::unexpected(ready.error());
  }
  auto response = std::make_unique<CurlModelResponse>();
  if (auto sent = response->send(url); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return response;
}

}  // namespace scrivan::global_dictation
