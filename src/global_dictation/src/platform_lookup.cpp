#include "platform_lookup.hpp"

#include "dictation_audio/session.hpp"
#include "model_request.hpp"
#include "platform/accessibility.hpp"

namespace scrivan::global_dictation {

DictationPlatform real_dictation_platform() {
  return DictationPlatform{
      .audio_host = platform::default_audio_host,
      .create_keyboard_synthesizer = platform::create_keyboard_synthesizer,
      .accessibility_trusted = [](bool /*prompt*/) { return platform::accessibility_trusted(); },
      .sample_budget = dictation_audio::capture_sample_budget,
      .model_request = send_model_request,
  };
}

const DictationPlatform& dictation_platform(const framework::ApplicationHandle& app) {
  if (const auto registered = framework::try_shared_state<DictationPlatform>(app)) {
    // Registered state lives as long as the application, and the application outlives every
    // handle passed here.
    return *registered;
  }
  static const DictationPlatform real = real_dictation_platform();
  return real;
}

}  // namespace scrivan::global_dictation
