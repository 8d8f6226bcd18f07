/*
 * Turns the dictation key press and the page's requests into changes of the shared dictation
 * state. A press either stops the running recording or starts a session on its own capture thread,
 * which is reached afterwards only through the stop flag and the session number. The flags are
 * changed before the matching status is sent to the page and the tray.
 */
#include "global_dictation/commands.hpp"

#include <utility>

#include "framework/thread.hpp"
#include "global_dictation/capture.hpp"
#include "platform_lookup.hpp"
#include "shell/tray.hpp"
#include "thread_stacks.hpp"

namespace scrivan::global_dictation {
namespace {

std::string_view trust_answer(bool trusted) {
  return trusted ? "trusted" : "untrusted";
}

// Only signals the capture thread, which closes the stream and transcribes on its own; nothing
// here waits for it. With listening_flag cleared, a further press during transcription starts a
// new session.
void stop_recording(const framework::ApplicationHandle& app, Dictation& dictation) {
  {
    std::lock_guard lock(dictation.stop_flag_mutex);
    if (dictation.stop_flag) {
      dictation.stop_flag->store(true, std::memory_order_seq_cst);
    }
  }
  dictation.listening_flag.store(false);
  dictation.transcribing_flag.store(true);
  emit_status(app, DictationStatus::Transcribing);
}

// Sends its own payload because emit_status has no "permission" field.
void report_permission_required(const framework::ApplicationHandle& app) {
  const framework::Json payload = {{"status", "permission-required"},
                                   {"permission", "accessibility"}};
  (void)framework::emit_page_event(app, status_event, payload);
  shell::set_tray_dictation_marker(app, shell::permission_required_marker);
}

}  // namespace

void toggle(const framework::ApplicationHandle& app, std::shared_ptr<Dictation> dictation) {
  // Asked on every press, whatever follows.
  const bool trusted = dictation_platform(app).accessibility_trusted(false);
  if (!dictation->enabled_flag.load()) {
    return;
  }
  // Checked before the trust answer, so a recording can still be stopped after accessibility trust
  // was withdrawn.
  if (dictation->listening_flag.load()) {
    stop_recording(app, *dictation);
    return;
  }
  if (!trusted) {
    report_permission_required(app);
    return;
  }
  spawn_capture(app, std::move(dictation));
}

void spawn_capture(const framework::ApplicationHandle& app, std::shared_ptr<Dictation> dictation) {
  // From here on an older session is no longer current, which ends its recording loop and keeps it
  // from changing the flags set below.
  const std::uint64_t session = dictation->session_id.start_session();
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(dictation->stop_flag_mutex);
    dictation->stop_flag = stop_flag;
  }
  // Both flags are set before the thread starts; otherwise a session failing at once could clear
  // them first and leave "listening" standing.
  dictation->transcribing_flag.store(false);
  dictation->listening_flag.store(true);
  emit_status(app, DictationStatus::Listening);
  framework::spawn_thread([app, dictation = std::move(dictation), stop_flag = std::move(stop_flag),
                           session] { run_capture_session(app, dictation, stop_flag, session); },
                          capture_thread_stack_bytes);
}

// Switches only whether presses are heeded; a session already running is not stopped.
bool global_dictation_set_enabled(const framework::ApplicationHandle& app, Dictation& dictation,
                                  bool enabled) {
  dictation.enabled_flag.store(enabled);
  const bool stored = dictation.enabled_flag.load();
  if (!stored) {
    shell::clear_tray_permission_marker(app);
  }
  return stored;
}

std::string_view global_dictation_accessibility(const framework::ApplicationHandle& app) {
  const bool trusted = dictation_platform(app).accessibility_trusted(false);
  if (trusted) {
    shell::clear_tray_permission_marker(app);
  }
  return trust_answer(trusted);
}

// Passes true to ask for a prompt, unlike the other queries; the real platform ignores the
// argument and only reports the trust.
std::string_view global_dictation_request_accessibility(const framework::ApplicationHandle& app) {
  return trust_answer(dictation_platform(app).accessibility_trusted(true));
}

bool global_dictation_open_accessibility_settings() {
  return false;
}

}  // namespace scrivan::global_dictation
