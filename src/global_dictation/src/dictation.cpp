/*
 * Translates dictation state into the words and markers shown outside, and publishes status
 * changes. emit_status sends one status to both the page and the tray; report_error builds on it,
 * but only for the session that is still current. The status query reads the atomic flags instead
 * of the last event sent.
 */
#include "global_dictation/dictation.hpp"

#include <cstdio>
#include <utility>

#include "shell/tray.hpp"

namespace scrivan::global_dictation {

std::string_view report_text(const ModelState& state) {
  switch (state.kind) {
    case ModelState::Kind::Missing:
      return "missing";
    case ModelState::Kind::Downloading:
      return "downloading";
    case ModelState::Kind::Ready:
      return "ready";
    case ModelState::Kind::Failed:
      return "failed";
  }
  // Reached only for a value outside the enumeration.
  return "missing";
}

std::string_view report_text(DictationStatus status) {
  switch (status) {
    case DictationStatus::Idle:
      return "idle";
    case DictationStatus::Listening:
      return "listening";
    case DictationStatus::Transcribing:
      return "transcribing";
    case DictationStatus::Error:
      return "error";
    case DictationStatus::PermissionRequired:
      return "permission-required";
  }
  return "idle";
}

shell::TrayMarker tray_sign(DictationStatus status) {
  switch (status) {
    case DictationStatus::Listening:
      return shell::listening_marker;
    case DictationStatus::Transcribing:
      return shell::transcribing_marker;
    case DictationStatus::PermissionRequired:
      return shell::permission_required_marker;
    case DictationStatus::Idle:
    // An error shows no marker, so the tray looks the same as when idle; the page alone gets the
    // failure text.
    case DictationStatus::Error:
      return std::nullopt;
  }
  return std::nullopt;
}

// Being superseded outranks the result: an outdated session that succeeded is still Superseded,
// and its result is kept so the caller can print a failure.
CaptureCompletion classify_completion(bool current, framework::Result<void> result) {
  if (!current) {
    return {CaptureCompletion::Kind::Superseded, std::move(result)};
  }
  const auto kind = result ? CaptureCompletion::Kind::Finished : CaptureCompletion::Kind::Failed;
  return {kind, std::move(result)};
}

void emit_status(const framework::ApplicationHandle& app, DictationStatus status,
                 std::optional<std::string_view> message) {
  framework::Json payload = framework::Json::object();
  payload["status"] = std::string(report_text(status));
  // The "error" key is absent, not empty, when there is no message.
  if (message) {
    payload["error"] = std::string(*message);
  }
  (void)framework::emit_page_event(app, status_event, std::move(payload));
  shell::set_tray_dictation_marker(app, tray_sign(status));
}

void report_error(const framework::ApplicationHandle& app, Dictation& dictation,
                  std::uint64_t session, std::string_view failure) {
  const bool current = dictation.session_id.is_current(session);
  const std::string line = "Global dictation failed: " + std::string(failure) + "\n";
  std::fputs(line.c_str(), stderr);
  // A newer session owns the flags by now; clearing them would make its recording look idle.
  if (!current) {
    return;
  }
  dictation.transcribing_flag.store(false);
  dictation.listening_flag.store(false);
  emit_status(app, DictationStatus::Error, failure);
}

std::string_view dictation_status_answer(const Dictation& dictation) {
  // Tested first, so "transcribing" wins if both flags are set.
  if (dictation.transcribing_flag.load()) {
    return "transcribing";
  }
  if (dictation.listening_flag.load()) {
    return "listening";
  }
  return "idle";
}

}  // namespace scrivan::global_dictation
