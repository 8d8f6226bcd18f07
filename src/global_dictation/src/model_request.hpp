// The model download's HTTP request: libcurl, the response head first, then the body streamed
// into a file. 30 s apply to the connection and to each wait for data, at most 10 redirects are
// followed, and certificates are checked against the system trust store.
#pragma once

#include <memory>
#include <string>

#include "global_dictation/dictation_platform.hpp"

namespace scrivan::global_dictation {

framework::Result<std::unique_ptr<ModelResponse>> send_model_request(const std::string& url);

}  // namespace scrivan::global_dictation
