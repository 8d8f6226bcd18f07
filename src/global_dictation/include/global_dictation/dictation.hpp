// The one dictation state of the process and how its status reaches the page and the tray.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"
#include "shell/tray_title.hpp"

struct whisper_context;

namespace scrivan::global_dictation {

inline constexpr std::string_view status_event = "global-dictation-status";

// The id of the current capture session. The first session gets 1; ids never repeat.
class SessionTracker {
 public:
  // Atomic fetch-and-add: the incremented value is the new session's id.
  std::uint64_t start_session() { return counter_.fetch_add(1) + 1; }
  // True exactly when no newer session has started.
  bool is_current(std::uint64_t session) const { return counter_.load() == session; }

 private:
  std::atomic<std::uint64_t> counter_{0};
};

// Availability of the speech-model file.
struct ModelState {
  enum class Kind { Missing, Downloading, Ready, Failed };
  Kind kind = Kind::Missing;
  std::string failure;  // the last download's failure text, for Failed only

  friend bool operator==(const ModelState&, const ModelState&) = default;
};
std::string_view report_text(const ModelState& state);

enum class DictationStatus { Idle, Listening, Transcribing, Error, PermissionRequired };
std::string_view report_text(DictationStatus status);
shell::TrayMarker tray_sign(DictationStatus status);

// How one capture session ended.
struct CaptureCompletion {
  enum class Kind { Superseded, Finished, Failed };
  Kind kind = Kind::Finished;
  framework::Result<void> result;  // the session's own outcome (also kept when superseded)
};
CaptureCompletion classify_completion(bool current, framework::Result<void> result);

// A loaded speech model, shared by reference count and released with whisper_free by its last
// holder.
using ModelContext = std::shared_ptr<whisper_context>;

// Registered once as shared application state; lives until the process ends. No two of its
// mutexes are ever held together and none is held while reporting.
struct Dictation {
  SessionTracker session_id;
  std::mutex stop_flag_mutex;
  std::shared_ptr<std::atomic<bool>> stop_flag;  // the last session's flag, once one started
  std::mutex model_context_mutex;                // held by one whole transcription
  ModelContext model_context;
  std::mutex model_state_mutex;
  ModelState model_state;
  std::atomic<bool> enabled_flag{false};
  std::atomic<bool> listening_flag{false};
  std::atomic<bool> transcribing_flag{false};
};

// Sends {"status": ...} (with "error" when a message is given) as "global-dictation-status" to
// every page, then sets the status's tray sign. Any thread; a capture thread waits for the UI
// thread to apply the tray title.
void emit_status(const framework::ApplicationHandle& app, DictationStatus status,
                 std::optional<std::string_view> message = std::nullopt);

// Completes a session that failed before it had audio: writes "Global dictation failed: {}" and,
// only while the session is current, clears both status flags and reports the error.
void report_error(const framework::ApplicationHandle& app, Dictation& dictation,
                  std::uint64_t session, std::string_view failure);

// The answer of "global_dictation_status": "transcribing", "listening" or "idle", from the flags
// alone, without a lock.
std::string_view dictation_status_answer(const Dictation& dictation);

}  // namespace scrivan::global_dictation
