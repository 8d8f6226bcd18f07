/*
 * Records one dictation session from the default microphone and hands the audio on for
 * transcription. The stream's data callback appends blocks to a mutex-guarded buffer, while the
 * capture thread polls the stop flag, the session number and the buffer's full mark. Once that
 * loop ends, the stream is closed before the samples are taken, converted and transcribed.
 * Failures up to the start of the stream go through report_error and later ones through complete;
 * both leave the dictation flags alone when a newer session has taken over.
 */
#include "global_dictation/capture.hpp"

#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "dictation_audio/session.hpp"
#include "global_dictation/transcription.hpp"
#include "platform_lookup.hpp"

namespace scrivan::global_dictation {
namespace {

// Shared by the capture thread and the stream's data callback.
struct SharedCaptureBuffer {
  // Taken by the data callback for each append and by the polling loop for each look at the full
  // mark.
  std::mutex mutex;
  dictation_audio::CaptureBuffer buffer;
};
using SharedBuffer = std::shared_ptr<SharedCaptureBuffer>;

// The result needs no handling here, since the polling loop reads buffer.full and ends the
// recording on it.
void append_block(SharedCaptureBuffer& shared, std::span<const float> block) {
  std::lock_guard lock(shared.mutex);
  (void)shared.buffer.extend_within_budget(block);
}

// The data callback for the device's sample kind, or nothing for a kind not accepted.
std::optional<platform::DataCallback> data_callback_for(platform::SampleKind kind,
                                                        const SharedBuffer& shared) {
  switch (kind) {
    case platform::SampleKind::F32:
      // The callback holds its own share of the buffer, so the buffer lives at least as long as
      // the callback does.
      return platform::FloatBlockCallback(
          [shared](std::span<const float> block) { append_block(*shared, block); });
    case platform::SampleKind::I16:
      return platform::I16BlockCallback([shared](std::span<const std::int16_t> block) {
        // Converted before append_block takes the lock, so the polling loop never waits for the
        // conversion.
        const auto converted = dictation_audio::samples_from_i16(block);
        append_block(*shared, converted);
      });
    case platform::SampleKind::U16:
      return platform::U16BlockCallback([shared](std::span<const std::uint16_t> block) {
        const auto converted = dictation_audio::samples_from_u16(block);
        append_block(*shared, converted);
      });
    default:
      return std::nullopt;
  }
}

void on_stream_error(std::string_view text) {
  const std::string line = "Global dictation capture error: " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

bool buffer_full(SharedCaptureBuffer& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.buffer.full;
}

// Blocks the capture thread until the stop flag is set, a newer session has started or the buffer
// is full. The session check matters because starting a new session replaces the stored stop flag
// without setting the old one. A stop is noticed only at the next poll, so up to about one
// capture_poll_period later.
void record_until_done(const Dictation& dictation, const std::atomic<bool>& stop_flag,
                       std::uint64_t session, SharedCaptureBuffer& shared) {
  while (true) {
    const bool stopped = stop_flag.load();
    const bool current = dictation.session_id.is_current(session);
    if (stopped || !current || buffer_full(shared)) {
      return;
    }
    std::this_thread::sleep_for(capture_poll_period);
  }
}

// Moved out when the capture thread is the only holder left, copied otherwise.
std::vector<float> take_samples(SharedBuffer shared) {
  // With a count of 1 the stream's callback is gone and nobody else can reach the samples, so they
  // are moved without the lock. With 2 or more a callback may still be appending, hence the copy
  // under the lock.
  if (shared.use_count() == 1) {
    return std::move(shared->buffer.samples);
  }
  std::lock_guard lock(shared->mutex);
  return shared->buffer.samples;
}

framework::Result<void> process(const framework::ApplicationHandle& app, Dictation& dictation,
                                const std::vector<float>& samples,
                                const platform::InputFormat& format) {
  try {
    auto audio = dictation_audio::Audio16kMono::from_interleaved(samples, format.channels,
                                                                 format.sample_rate);
    if (!audio) {
      return std::unexpected(dictation_audio::display_text(audio.error()));
    }
    return transcribe_and_inject(app, dictation, *audio);
  } catch (...) {
    // An exception becomes an ordinary failure here, so complete still runs and the session's
    // flags are cleared.
    return std::unexpected(std::string("transcription crashed"));
  }
}

void complete(const framework::ApplicationHandle& app, Dictation& dictation, std::uint64_t session,
              framework::Result<void> result) {
  const auto completion =
      classify_completion(dictation.session_id.is_current(session), std::move(result));
  switch (completion.kind) {
    case CaptureCompletion::Kind::Failed: {
      const std::string line = "Global dictation failed: " + completion.result.error() + "\n";
      std::fputs(line.c_str(), stderr);
      // Flags are cleared before the event goes out, so a page that asks for the status in
      // response does not hear "transcribing" from this session.
      dictation.transcribing_flag.store(false);
      dictation.listening_flag.store(false);
      emit_status(app, DictationStatus::Error, completion.result.error());
      break;
    }
    case CaptureCompletion::Kind::Finished:
      dictation.transcribing_flag.store(false);
      dictation.listening_flag.store(false);
      emit_status(app, DictationStatus::Idle);
      break;
    case CaptureCompletion::Kind::Superseded:
      // The flags, the page status and the tray marker now belong to the newer session, so a
      // failure is only printed.
      if (!completion.result) {
        const std::string line =
            "Global dictation failed (superseded session): " + completion.result.error() + "\n";
        std::fputs(line.c_str(), stderr);
      }
      break;
  }
}

}  // namespace

void run_capture_session(framework::ApplicationHandle app, std::shared_ptr<Dictation> dictation,
                         std::shared_ptr<std::atomic<bool>> stop_flag, std::uint64_t session) {
  const auto& platform = dictation_platform(app);
  const auto host = platform.audio_host();
  const auto device = host->default_microphone();
  if (!device) {
    report_error(app, *dictation, session, "no microphone available");
    return;
  }
  const auto format = device->default_input_format();
  if (!format) {
    report_error(app, *dictation, session, "microphone config failed: " + format.error());
    return;
  }
  auto shared = std::make_shared<SharedCaptureBuffer>();
  // Set before the stream opens, because the callback may append as soon as the stream runs.
  shared->buffer.budget = platform.sample_budget(format->sample_rate, format->channels);
  auto on_data = data_callback_for(format->sample_kind, shared);
  if (!on_data) {
    report_error(app, *dictation, session, "unsupported microphone sample format");
    return;
  }
  auto stream = device->open_input_stream(*format, std::move(*on_data), on_stream_error);
  if (!stream) {
    report_error(app, *dictation, session, "microphone capture failed: " + stream.error());
    return;
  }
  if (auto started = (*stream)->start(); !started) {
    report_error(app, *dictation, session, "microphone start failed: " + started.error());
    return;
  }
  record_until_done(*dictation, *stop_flag, session, *shared);
  stream->reset();  // the microphone is released with the data callback's share of the buffer
  // Moving the share in matters: keeping one here would hold the count at 2 or more and force the
  // copy.
  const auto samples = take_samples(std::move(shared));
  // Runs for a superseded session too: its text is still transcribed and typed, and only its
  // status is withheld in complete.
  auto result = process(app, *dictation, samples, *format);
  complete(app, *dictation, session, std::move(result));
}

}  // namespace scrivan::global_dictation
