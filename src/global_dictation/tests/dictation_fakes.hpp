// Fakes of the platform for global dictation tests: a microphone driven by the test, a keyboard
// that records what it types, and an application on the in-memory backend that runs sessions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "configuration/build_values.hpp"
#include "fake_application.hpp"
#include "global_dictation/dictation.hpp"
#include "global_dictation/dictation_platform.hpp"
#include "shell/tray.hpp"

namespace scrivan::global_dictation::testing {

using framework::testing::FakeBackend;

// What the fake microphone is and does; shared by the test, the device and its streams.
struct FakeMicrophone {
  std::mutex mutex;
  bool present = true;
  framework::Result<platform::InputFormat> format =
      platform::InputFormat{16'000, 1, platform::SampleKind::F32};
  std::optional<std::string> open_error;
  std::optional<std::string> start_error;
  int streams_opened = 0;
  int streams_alive = 0;
  bool started = false;
  platform::DataCallback on_data;
  platform::StreamErrorCallback on_error;

  bool recording() {
    std::lock_guard lock(mutex);
    return streams_alive > 0 && started;
  }
  // Delivers one block as the audio system's thread would; nothing once the stream is gone.
  template <class Sample>
  void deliver(const std::vector<Sample>& block) {
    std::lock_guard lock(mutex);
    if (streams_alive == 0 || !started) {
      return;
    }
    std::visit(
        [&](const auto& callback) {
          using Callback = std::decay_t<decltype(callback)>;
          if constexpr (std::is_invocable_v<Callback, std::span<const Sample>>) {
            callback(std::span<const Sample>(block));
          }
        },
        on_data);
  }
  // The device disappears: the stream is paused and reports the loss once.
  void lose_device() {
    std::lock_guard lock(mutex);
    started = false;
    if (on_error) {
      on_error(platform::device_lost_text);
    }
  }
};

class FakeStream final : public platform::AudioInputStream {
 public:
  explicit FakeStream(std::shared_ptr<FakeMicrophone> microphone)
      : microphone_(std::move(microphone)) {}
  ~FakeStream() override {
    std::lock_guard lock(microphone_->mutex);
    --microphone_->streams_alive;
    microphone_->started = false;
    microphone_->on_data = platform::FloatBlockCallback{};
    microphone_->on_error = nullptr;
  }
  std::expected<void, std::string> start() override {
    std::lock_guard lock(microphone_->mutex);
    if (microphone_->start_error) {
      return std::unexpected(*microphone_->start_error);
    }
    microphone_->started = true;
    return {};
  }

 private:
  std::shared_ptr<FakeMicrophone> microphone_;
};

class FakeDevice final : public platform::AudioInputDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeMicrophone> microphone)
      : microphone_(std::move(microphone)) {}
  std::expected<platform::InputFormat, std::string> default_input_format() override {
    std::lock_guard lock(microphone_->mutex);
    return microphone_->format;
  }
  std::expected<std::unique_ptr<platform::AudioInputStream>, std::string> open_input_stream(
      const platform::InputFormat&, platform::DataCallback on_data,
      platform::StreamErrorCallback on_error) override {
    std::lock_guard lock(microphone_->mutex);
    if (microphone_->open_error) {
      return std::unexpected(*microphone_->open_error);
    }
    ++microphone_->streams_opened;
    ++microphone_->streams_alive;
    microphone_->on_data = std::move(on_data);
    microphone_->on_error = std::move(on_error);
    return std::make_unique<FakeStream>(microphone_);
  }

 private:
  std::shared_ptr<FakeMicrophone> microphone_;
};

class FakeHost final : public platform::AudioHost {
 public:
  explicit FakeHost(std::shared_ptr<FakeMicrophone> microphone)
      : microphone_(std::move(microphone)) {}
  std::unique_ptr<platform::AudioInputDevice> default_microphone() override {
    std::lock_guard lock(microphone_->mutex);
    if (!microphone_->present) {
      return nullptr;
    }
    return std::make_unique<FakeDevice>(microphone_);
  }

 private:
  std::shared_ptr<FakeMicrophone> microphone_;
};

// What the fake keyboard typed; typing may be held back until released.
struct FakeKeyboardLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> typed;
  std::optional<std::string> create_error;
  std::optional<std::string> type_error;
  bool hold = false;  // typing waits while set
  int waiting = 0;    // typings held back right now

  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex);
    return typed;
  }
  int held_back() {
    std::lock_guard lock(mutex);
    return waiting;
  }
};

class FakeKeyboard final : public platform::KeyboardSynthesizer {
 public:
  explicit FakeKeyboard(std::shared_ptr<FakeKeyboardLog> log) : log_(std::move(log)) {}
  std::expected<void, std::string> type_text(std::string_view text) override {
    std::unique_lock lock(log_->mutex);
    ++log_->waiting;
    log_->changed.wait(lock, [&] { return !log_->hold; });
    --log_->waiting;
    if (log_->type_error) {
      return std::unexpected(*log_->type_error);
    }
    log_->typed.emplace_back(text);
    return {};
  }

 private:
  std::shared_ptr<FakeKeyboardLog> log_;
};

// A folder of its own for each test, removed afterwards.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dictation-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::filesystem::path test_model(std::string_view name) {
  return std::filesystem::path(SCRIVAN_TEST_MODEL_DIR) / name;
}

// An application on the fake backend with the tray, the shared state and the fake platform.
// Its data folder is a fresh one; a model can be put in place before the run.
struct DictationApplication {
  shell::testing::FakeApplication application;
  std::shared_ptr<shell::TrayTitle> title = std::make_shared<shell::TrayTitle>();
  std::shared_ptr<Dictation> dictation = std::make_shared<Dictation>();
  std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
  std::shared_ptr<FakeKeyboardLog> keyboard = std::make_shared<FakeKeyboardLog>();
  std::shared_ptr<DictationPlatform> platform = std::make_shared<DictationPlatform>();
  TemporaryFolder data_home;
  bool trusted = true;
  int trust_questions = 0;

  DictationApplication() {
    ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    platform->audio_host = [microphone = microphone] {
      return std::make_unique<FakeHost>(microphone);
    };
    platform->create_keyboard_synthesizer =
        [keyboard =
             keyboard]() -> framework::Result<std::unique_ptr<platform::KeyboardSynthesizer>> {
      std::lock_guard lock(keyboard->mutex);
      if (keyboard->create_error) {
        return std::unexpected(*keyboard->create_error);
      }
      return std::make_unique<FakeKeyboard>(keyboard);
    };
    platform->accessibility_trusted = [this](bool) {
      ++trust_questions;
      return trusted;
    };
    platform->sample_budget = [](std::uint32_t rate, std::uint16_t channels) {
      return static_cast<std::size_t>(rate) * (channels == 0 ? 1 : channels) * 300;
    };
    application.builder()
        .register_shared_state(title)
        .register_shared_state(dictation)
        .register_shared_state(platform)
        .set_setup_hook(shell::setup_tray);
  }

  std::filesystem::path model_folder() const {
    return data_home.path() / config::build_values::identifier / "whisper-models";
  }
  void install_model(std::string_view generated, std::string_view as = "ggml-base.bin") {
    std::filesystem::create_directories(model_folder());
    std::filesystem::create_symlink(test_model(generated), model_folder() / as);
  }

  // Runs the scenario on the UI thread; afterwards waits until no session thread holds the
  // state any more.
  void run(const std::function<void(const framework::ApplicationHandle&)>& scenario) {
    const auto result = application.run([&](FakeBackend& fake) {
      scenario(fake.application());
      wait_until([&] { return dictation.use_count() <= 2; });
    });
    EXPECT_TRUE(result.has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Runs the UI thread's posted work until the condition holds (or ten seconds pass).
  bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      application.fake().run_posted_tasks();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    application.fake().run_posted_tasks();
    return true;
  }

  std::vector<framework::Json> status_events() {
    std::vector<framework::Json> payloads;
    for (const auto& [name, payload] : application.fake().emitted_events()) {
      if (name == status_event) {
        payloads.push_back(payload);
      }
    }
    return payloads;
  }
  std::size_t status_event_count() { return status_events().size(); }

  std::vector<std::optional<std::string>> titles() {
    const auto* icon = application.fake().tray_icon(shell::tray_icon_id);
    return icon ? icon->title_history : std::vector<std::optional<std::string>>{};
  }
};

// A second of loud noise (not silent, not quiet).
inline std::vector<float> loud_block(std::size_t samples = 16'000, unsigned seed = 1) {
  std::vector<float> block(samples);
  unsigned state = seed;
  for (auto& sample : block) {
    state = state * 1664525U + 1013904223U;
    sample = 0.5F * (static_cast<float>(state >> 8) / static_cast<float>(1U << 24) - 0.5F);
  }
  return block;
}

// The application's own lines of a captured standard error; whisper.cpp's log lines are left out.
inline std::string dictation_lines(const std::string& diagnostics) {
  std::string kept;
  std::size_t start = 0;
  while (start < diagnostics.size()) {
    const auto end = diagnostics.find('\n', start);
    const auto line = diagnostics.substr(start, end == std::string::npos ? end : end + 1 - start);
    if (line.starts_with("Global dictation")) {
      kept += line;
    }
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return kept;
}

inline framework::Json status_payload(std::string_view status) {
  return framework::Json{{"status", std::string(status)}};
}
inline framework::Json error_payload(std::string_view error) {
  return framework::Json{{"error", std::string(error)}, {"status", "error"}};
}

}  // namespace scrivan::global_dictation::testing
