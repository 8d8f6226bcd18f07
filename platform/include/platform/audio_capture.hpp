// Audio capture from the default input device (PulseAudio's protocol, which PipeWire also
// serves). Small interfaces, so that capture logic can be tested against a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace scrivan::platform {

// What a device delivers per sample. Only the first three are accepted by capture sessions.
enum class SampleKind { F32, I16, U16, U8, I8, I32, I24, F64, Other };

struct InputFormat {
  std::uint32_t sample_rate = 0;  // Hz
  std::uint16_t channels = 0;
  SampleKind sample_kind = SampleKind::F32;
};

// The text a stream reports after its device disappeared (the stream is paused first).
inline constexpr std::string_view device_lost_text =
    "The requested device is no longer available. For example, it has been unplugged.";

// One block of interleaved samples at a time, on the audio system's own thread.
using FloatBlockCallback = std::function<void(std::span<const float>)>;
using I16BlockCallback = std::function<void(std::span<const std::int16_t>)>;
using U16BlockCallback = std::function<void(std::span<const std::uint16_t>)>;
using DataCallback = std::variant<FloatBlockCallback, I16BlockCallback, U16BlockCallback>;
// Each error the running stream reports, with its display text.
using StreamErrorCallback = std::function<void(std::string_view)>;

// Releasing the stream stops the capture at once and releases both callbacks and the watch for
// a lost device; nothing of it stays active.
class AudioInputStream {
 public:
  virtual ~AudioInputStream() = default;
  // Starts delivering blocks to the data callback.
  virtual std::expected<void, std::string> start() = 0;
};

class AudioInputDevice {
 public:
  virtual ~AudioInputDevice() = default;
  virtual std::expected<InputFormat, std::string> default_input_format() = 0;
  // Opens (without starting) a stream of the device in the given format; the audio system's
  // default buffer size is used.
  virtual std::expected<std::unique_ptr<AudioInputStream>, std::string> open_input_stream(
      const InputFormat& format, DataCallback on_data, StreamErrorCallback on_error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The default input device, or nothing when there is none (or no audio server).
  virtual std::unique_ptr<AudioInputDevice> default_microphone() = 0;
};

// The platform's audio system. Cannot fail; a missing server shows as no microphone.
std::unique_ptr<AudioHost> default_audio_host();

}  // namespace scrivan::platform
