// What global dictation needs of the platform, registered as shared state so that tests can
// run it against fakes. Without a registration the real platform is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/result.hpp"
#include "platform/audio_capture.hpp"
#include "platform/keyboard.hpp"

namespace scrivan::global_dictation {

// The response of one model download request: its head is known; the body is read on demand.
class ModelResponse {
 public:
  virtual ~ModelResponse() = default;
  // The final status after redirects.
  virtual long status() const = 0;
  // Streams the whole body into the open file as it arrives; the error names what failed.
  virtual framework::Result<void> copy_body_to(std::FILE* file) = 0;
};

// Sends a GET and waits for the response head. A client that cannot be built, a connection, TLS
// or timeout failure and too many redirects are errors with the transport's text.
using ModelRequest =
    std::function<framework::Result<std::unique_ptr<ModelResponse>>(const std::string& url)>;

struct DictationPlatform {
  std::function<std::unique_ptr<platform::AudioHost>()> audio_host;
  std::function<framework::Result<std::unique_ptr<platform::KeyboardSynthesizer>>()>
      create_keyboard_synthesizer;
  // Whether the process may type into other applications; the argument asks for the system's
  // prompt where one exists.
  std::function<bool(bool prompt)> accessibility_trusted;
  // Most samples one session keeps, for a stream format.
  std::function<std::size_t(std::uint32_t sample_rate, std::uint16_t channels)> sample_budget;
  ModelRequest model_request;
};

// The real platform: PulseAudio, XTEST, the HTTP client and the five-minute budget.
DictationPlatform real_dictation_platform();

}  // namespace scrivan::global_dictation
