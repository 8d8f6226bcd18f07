/*
 * Sends the model request through the application's HTTP client and wraps the answer as a
 * ModelResponse. The response owns the HTTP answer, so its body can be copied to a file after this
 * function has returned.
 */
#include "model_request.hpp"

#include <utility>

#include "framework/http_client.hpp"

namespace scrivan::global_dictation {
namespace {

class HttpModelResponse final : public ModelResponse {
 public:
  explicit HttpModelResponse(framework::HttpResponse response) : response_(std::move(response)) {}

  long status() const override { return response_.status; }

  framework::Result<void> copy_body_to(std::FILE* file) override {
    auto copied = framework::copy_body_to_file(response_, file);
    if (!copied) {
      return std::unexpected(std::move(copied.error()));
    }
    return {};
  }

 private:
  framework::HttpResponse response_;
};

}  // namespace

framework::Result<std::unique_ptr<ModelResponse>> send_model_request(const std::string& url) {
  const auto client = framework::build_http_client();
  if (!client) {
    return std::unexpected(client.error());
  }
  auto response = framework::http_get(*client, url);
  // Covers only requests that brought no response; an answer such as 404 is returned as a success,
  // and the caller judges its status.
  if (!response) {
    return std::unexpected(std::move(response.error()));
  }
  return std::make_unique<HttpModelResponse>(std::move(*response));
}

}  // namespace scrivan::global_dictation
