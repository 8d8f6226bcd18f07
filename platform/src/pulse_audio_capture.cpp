// Audio capture over libpulse's threaded main loop: callbacks run on libpulse's own thread,
// every other call takes the loop's lock and waits for the answer it needs.
#include <pulse/pulseaudio.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/audio_capture.hpp"

namespace scrivan::platform {
namespace {

std::string backend_error(std::string_view detail) {
  return "A backend-specific error has occurred: " + std::string(detail);
}

// The loop's lock for one scope.
class LoopLock {
 public:
  // Not to be taken inside a libpulse callback, since the loop thread already holds this lock
  // while it runs one.
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// One connection to the sound server with its own loop thread.
class PulseConnection {
 public:
  // Returns a ready connection or null; a half-built one is cleaned up by the destructor, which
  // therefore tests each handle.
  static std::shared_ptr<PulseConnection> connect() {
    auto connection = std::shared_ptr<PulseConnection>(new PulseConnection());
    if (!connection->loop_ || !connection->context_ || !connection->wait_until_ready()) {
      return nullptr;
    }
    return connection;
  }

  // The loop is stopped first, and without its lock, because stopping joins the loop thread. After
  // that the context can be torn down unlocked. Disconnecting still fires the state callback,
  // which signals the loop, so the loop is freed last.
  ~PulseConnection() {
    if (loop_) {
      pa_threaded_mainloop_stop(loop_);
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) {
      pa_threaded_mainloop_free(loop_);
    }
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  std::string error_text() const { return pa_strerror(pa_context_errno(context_)); }

  // Runs the operation started by `start` (under the lock) until it completes.
  template <class Start>
  void run_operation(Start start) {
    // The caller must hold the lock; waiting lets go of it so that the loop thread can run the
    // completion callback. That callback has to call signal_loop, or this wait may not wake.
    pa_operation* operation = start();
    // When the request could not be sent, the caller's result keeps its preset value: 0, an empty
    // name or no spec.
    if (!operation) {
      return;
    }
    // The state is tested again after each wake-up, since the signal may come from another
    // callback; a cancelled operation ends the loop too.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      pa_threaded_mainloop_wait(loop_);
    }
    pa_operation_unref(operation);
  }

  static void signal_loop(void* connection) {
    pa_threaded_mainloop_signal(static_cast<PulseConnection*>(connection)->loop_, 0);
  }

 private:
  PulseConnection() : loop_(pa_threaded_mainloop_new()) {
    if (!loop_) {
      return;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Scrivan");
  }

  bool wait_until_ready() {
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { signal_loop(self); }, this);
    // No lock is needed yet, as the loop thread starts only after the connect request. Without
    // autospawn, a missing server is a failure and none is launched.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
      return false;
    }
    LoopLock lock(loop_);
    while (true) {
      // Read before the first wait: the context may have become ready before the lock was taken,
      // and that signal would not come again.
      const auto state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) {
        return true;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) {
        return false;
      }
      pa_threaded_mainloop_wait(loop_);
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// NE stands for the machine's own byte order; samples in the opposite order end up as Other.
// Packed 24-bit samples and those in 32-bit slots both count as I24.
SampleKind kind_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_FLOAT32NE:
      return SampleKind::F32;
    case PA_SAMPLE_S16NE:
      return SampleKind::I16;
    case PA_SAMPLE_U8:
      return SampleKind::U8;
    case PA_SAMPLE_S32NE:
      return SampleKind::I32;
    case PA_SAMPLE_S24NE:
    case PA_SAMPLE_S24_32NE:
      return SampleKind::I24;
    default:
      return SampleKind::Other;
  }
}

// The formats a stream can be opened in. The rest, U16 included, give nothing, which
// open_input_stream turns into an error.
std::optional<pa_sample_format_t> pulse_format_of(SampleKind kind) {
  switch (kind) {
    case SampleKind::F32:
      return PA_SAMPLE_FLOAT32NE;
    case SampleKind::I16:
      return PA_SAMPLE_S16NE;
    default:
      return std::nullopt;
  }
}

// Blocks of about 20 ms: the server's own default for recordings is a buffer of seconds, which
// would hold back the start and the end of a dictation.
constexpr std::uint32_t block_milliseconds = 20;

// A recording stream, used in the order open, start, destroy. libpulse keeps a bare pointer to it
// for the callbacks, and its flags are read and written under the loop's lock.
class PulseInputStream final : public AudioInputStream {
 public:
  PulseInputStream(std::shared_ptr<PulseConnection> connection, DataCallback on_data,
                   StreamErrorCallback on_error, std::size_t sample_bytes)
      : connection_(std::move(connection)),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)),
        sample_bytes_(sample_bytes) {}

  ~PulseInputStream() override {
    {
      // Taking the lock waits out a callback in progress. The callbacks go before the disconnect,
      // or ending the stream here would be reported as a lost device. The inner scope returns the
      // lock before connection_ is released, as that may free the loop.
      LoopLock lock(connection_->loop());
      if (stream_) {
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
    }
    // The connection (and its loop thread) ends with the last holder, after the callbacks.
  }

  std::expected<void, std::string> open(const std::string& source, const pa_sample_spec& spec) {
    LoopLock lock(connection_->loop());
    stream_ = pa_stream_new(connection_->context(), "Dictation", &spec, nullptr);
    if (!stream_) {
      return std::unexpected(backend_error(connection_->error_text()));
    }
    pa_stream_set_state_callback(stream_, &PulseInputStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseInputStream::on_readable, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // A size in bytes: for 48000 Hz mono float, 20 ms is 960 samples of 4 bytes, so 3840.
    attributes.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(block_milliseconds * PA_USEC_PER_MSEC, &spec));
    // The stream stays on its device: when the device goes, the stream ends with it.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    // Corked means connected but silent until start(), so open() can settle success or failure
    // before any block arrives.
    if (pa_stream_connect_record(stream_, source.c_str(), &attributes, flags) < 0) {
      return std::unexpected(backend_error(connection_->error_text()));
    }
    while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
      pa_threaded_mainloop_wait(connection_->loop());
    }
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return std::unexpected(backend_error(connection_->error_text()));
    }
    ready_ = true;
    return {};
  }

  std::expected<void, std::string> start() override {
    LoopLock lock(connection_->loop());
    // Stays 0 when the request is not sent or is cancelled, so both count as failure.
    int succeeded = 0;
    struct Outcome {
      PulseConnection* connection;
      int* succeeded;
    } outcome{connection_.get(), &succeeded};
    connection_->run_operation([&] {
      // Zero uncorks. The callback writes to locals of start(), which outlive it because
      // run_operation returns only once the operation has ended.
      return pa_stream_cork(
          stream_, 0,
          [](pa_stream*, int success, void* data) {
            auto* done = static_cast<Outcome*>(data);
            *done->succeeded = success;
            PulseConnection::signal_loop(done->connection);
          },
          &outcome);
    });
    if (!succeeded) {
      return std::unexpected(backend_error(connection_->error_text()));
    }
    return {};
  }

 private:
  static void on_state(pa_stream* stream, void* self) {
    auto* input = static_cast<PulseInputStream*>(self);
    const auto state = pa_stream_get_state(stream);
    // Errors while opening belong to open(), hence the test of ready_. A stream may pass through
    // more than one bad state, so the other flag limits the report to one.
    if (input->ready_ && !PA_STREAM_IS_GOOD(state) && !input->lost_reported_) {
      // The server ended the stream with its device; no block follows.
      input->lost_reported_ = true;
      input->on_error_(device_lost_text);
    }
    PulseConnection::signal_loop(input->connection_.get());
  }

  static void on_readable(pa_stream* stream, std::size_t /*bytes*/, void* self) {
    auto* input = static_cast<PulseInputStream*>(self);
    // One notification can cover several fragments, so the queue is emptied before returning.
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
        return;
      }
      // Bytes without data are a hole in the recording: nothing is delivered for it, yet it must
      // be dropped for the reading to move on.
      if (data) {
        // Counts values across channels, not frames: 3840 bytes of stereo float are 960 values, or
        // 480 per channel.
        input->deliver(data, bytes / input->sample_bytes_);
      }
      // Ends the life of data, so a callback must copy what it wants to keep.
      pa_stream_drop(stream);
    }
  }

  // The callback type held in on_data_ decides how the bytes are read. It must match the sample
  // kind the stream was opened with, as nothing is converted here.
  void deliver(const void* data, std::size_t samples) {
    std::visit(
        [&](const auto& callback) {
          using Callback = std::decay_t<decltype(callback)>;
          if constexpr (std::is_same_v<Callback, FloatBlockCallback>) {
            callback(std::span(static_cast<const float*>(data), samples));
          } else if constexpr (std::is_same_v<Callback, I16BlockCallback>) {
            callback(std::span(static_cast<const std::int16_t*>(data), samples));
          } else {
            callback(std::span(static_cast<const std::uint16_t*>(data), samples));
          }
        },
        on_data_);
  }

  std::shared_ptr<PulseConnection> connection_;
  DataCallback on_data_;
  StreamErrorCallback on_error_;
  std::size_t sample_bytes_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  bool lost_reported_ = false;
};

// Keeps the source's name and format as they were at lookup; a later change of default does not
// alter them. Streams share its connection and may outlive it.
class PulseInputDevice final : public AudioInputDevice {
 public:
  PulseInputDevice(std::shared_ptr<PulseConnection> connection, std::string source,
                   pa_sample_spec spec)
      : connection_(std::move(connection)), source_(std::move(source)), spec_(spec) {}

  std::expected<InputFormat, std::string> default_input_format() override {
    return InputFormat{spec_.rate, static_cast<std::uint16_t>(spec_.channels),
                       kind_of(spec_.format)};
  }

  std::expected<std::unique_ptr<AudioInputStream>, std::string> open_input_stream(
      const InputFormat& format, DataCallback on_data, StreamErrorCallback on_error) override {
    const auto pulse_format = pulse_format_of(format.sample_kind);
    if (!pulse_format) {
      return std::unexpected(backend_error("sample format not supported by the stream"));
    }
    const pa_sample_spec spec{*pulse_format, format.sample_rate,
                              static_cast<std::uint8_t>(format.channels)};
    if (!pa_sample_spec_valid(&spec)) {
      return std::unexpected(backend_error("invalid sample specification"));
    }
    auto stream = std::make_unique<PulseInputStream>(connection_, std::move(on_data),
                                                     std::move(on_error), pa_sample_size(&spec));
    if (auto opened = stream->open(source_, spec); !opened) {
      return std::unexpected(std::move(opened.error()));
    }
    return stream;
  }

 private:
  std::shared_ptr<PulseConnection> connection_;
  std::string source_;
  pa_sample_spec spec_;
};

std::string default_source_name(PulseConnection& connection) {
  struct Query {
    PulseConnection* connection;
    std::string name;
  } query{&connection, {}};
  LoopLock lock(connection.loop());
  connection.run_operation([&] {
    return pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* found = static_cast<Query*>(data);
          if (info && info->default_source_name) {
            found->name = info->default_source_name;
          }
          PulseConnection::signal_loop(found->connection);
        },
        &query);
  });
  return query.name;
}

std::optional<pa_sample_spec> source_spec(PulseConnection& connection, const std::string& name) {
  struct Query {
    PulseConnection* connection;
    std::optional<pa_sample_spec> spec;
  } query{&connection, std::nullopt};
  LoopLock lock(connection.loop());
  connection.run_operation([&] {
    return pa_context_get_source_info_by_name(
        connection.context(), name.c_str(),
        [](pa_context*, const pa_source_info* info, int end, void* data) {
          auto* found = static_cast<Query*>(data);
          // The server answers with one call per entry and a last one with end set and no info;
          // that last call must not touch the spec already found.
          if (!end && info) {
            found->spec = info->sample_spec;
          }
          PulseConnection::signal_loop(found->connection);
        },
        &query);
  });
  return query.spec;
}

class PulseAudioHost final : public AudioHost {
 public:
  // Each call opens a connection of its own. On an early return it is closed again; on success the
  // device takes it over.
  std::unique_ptr<AudioInputDevice> default_microphone() override {
    auto connection = PulseConnection::connect();
    if (!connection) {
      return nullptr;
    }
    auto name = default_source_name(*connection);
    if (name.empty()) {
      return nullptr;
    }
    const auto spec = source_spec(*connection, name);
    if (!spec) {
      return nullptr;
    }
    return std::make_unique<PulseInputDevice>(std::move(connection), std::move(name), *spec);
  }
};

}  // namespace

std::unique_ptr<AudioHost> default_audio_host() {
  return std::make_unique<PulseAudioHost>();
}

}  // namespace scrivan::platform
