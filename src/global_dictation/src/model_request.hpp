// The model download's HTTP request on the application's HTTP client: default settings (30 s
// for the head and for each wait for body data, at most 10 redirects, the system trust store).
#pragma once

#include <memory>
#include <string>

#include "global_dictation/dictation_platform.hpp"

namespace scrivan::global_dictation {

// One client per attempt, released with the response.
framework::Result<std::unique_ptr<ModelResponse>> send_model_request(const std::string& url);

}  // namespace scrivan::global_dictation
