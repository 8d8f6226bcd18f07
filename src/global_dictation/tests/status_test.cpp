/*
 * Checks the bookkeeping around a dictation: which session is current, what text and tray sign
 * each status has, how a finished capture is classified, and what a status change or an error
 * sends out. The first tests call plain functions on values. The later ones run a lambda inside a
 * DictationApplication and afterwards read back the status events, the tray titles or the captured
 * stderr. Events and titles are compared as whole sequences, so an extra or a missing one fails
 * the test.
 */
#include <gtest/gtest.h>

#include "dictation_fakes.hpp"
#include "global_dictation/dictation.hpp"

namespace scrivan::global_dictation {
namespace {

using testing::DictationApplication;
using testing::error_payload;
using testing::status_payload;

// A new tracker stands at 0, so id 1 is not current until the first start hands it out. Starting
// again retires 1 by making 2 current; no separate call ends a session.
TEST(SessionTracker, GivesIdsFromOneAndKnowsTheCurrentOne) {
  SessionTracker tracker;
  EXPECT_FALSE(tracker.is_current(1));
  EXPECT_EQ(tracker.start_session(), 1u);
  EXPECT_TRUE(tracker.is_current(1));
  EXPECT_EQ(tracker.start_session(), 2u);
  EXPECT_FALSE(tracker.is_current(1));
  EXPECT_TRUE(tracker.is_current(2));
}

struct StatusCase {
  DictationStatus status;
  std::string_view text;
  shell::TrayMarker sign;
};

class StatusTexts : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTexts, HaveTheirReportTextAndTraySign) {
  EXPECT_EQ(report_text(GetParam().status), GetParam().text);
  EXPECT_EQ(tray_sign(GetParam().status), GetParam().sign);
}

// Idle and Error both leave the tray without a sign, so the tray alone cannot tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusTexts,
    ::testing::Values(StatusCase{DictationStatus::Idle, "idle", std::nullopt},
                      StatusCase{DictationStatus::Listening, "listening", "\u25CF"},
                      StatusCase{DictationStatus::Transcribing, "transcribing", "\u25CC"},
                      StatusCase{DictationStatus::Error, "error", std::nullopt},
                      StatusCase{DictationStatus::PermissionRequired, "permission-required",
                                 "\u26A0"}));

// The kind alone picks the text: the detail "x" carried by Failed does not appear in "failed".
TEST(ModelStates, HaveTheirReportTexts) {
  EXPECT_EQ(report_text(ModelState{ModelState::Kind::Missing, {}}), "missing");
  EXPECT_EQ(report_text(ModelState{ModelState::Kind::Downloading, {}}), "downloading");
  EXPECT_EQ(report_text(ModelState{ModelState::Kind::Ready, {}}), "ready");
  EXPECT_EQ(report_text(ModelState{ModelState::Kind::Failed, "x"}), "failed");
}

TEST(CaptureCompletions, AreClassifiedByCurrencyThenResult) {
  using Kind = CaptureCompletion::Kind;
  EXPECT_EQ(classify_completion(true, {}).kind, Kind::Finished);
  const auto failed = classify_completion(true, std::unexpected(std::string("boom")));
  EXPECT_EQ(failed.kind, Kind::Failed);
  EXPECT_EQ(failed.result.error(), "boom");
  // A session that is no longer current gives Superseded for success and failure alike, and the
  // error text still travels along in result.
  EXPECT_EQ(classify_completion(false, {}).kind, Kind::Superseded);
  const auto superseded = classify_completion(false, std::unexpected(std::string("late")));
  EXPECT_EQ(superseded.kind, Kind::Superseded);
  EXPECT_EQ(superseded.result.error(), "late");
}

TEST(Dictation, StartsIdleWithNoSessionStopFlagOrModel) {
  const Dictation dictation;
  // Ids are handed out from 1, so 0 being current means that no session has started yet.
  EXPECT_TRUE(dictation.session_id.is_current(0));
  EXPECT_EQ(dictation.stop_flag, nullptr);
  EXPECT_EQ(dictation.model_context, nullptr);
  EXPECT_EQ(dictation.model_state.kind, ModelState::Kind::Missing);
  EXPECT_FALSE(dictation.enabled_flag || dictation.listening_flag || dictation.transcribing_flag);
  EXPECT_EQ(dictation_status_answer(dictation), "idle");
}

TEST(EmitStatus, SendsTheEventBeforeSettingTheTraySign) {
  DictationApplication dictation;
  dictation.run([](const framework::ApplicationHandle& app) {
    emit_status(app, DictationStatus::Listening);
    emit_status(app, DictationStatus::Transcribing);
    emit_status(app, DictationStatus::Error, "no audio captured");
    emit_status(app, DictationStatus::Listening);
    emit_status(app, DictationStatus::Idle);
  });
  const std::vector<framework::Json> expected{
      status_payload("listening"), status_payload("transcribing"),
      error_payload("no audio captured"), status_payload("listening"), status_payload("idle")};
  EXPECT_EQ(dictation.status_events(), expected);
  EXPECT_EQ(error_payload("no audio captured").dump(),
            R"({"error":"no audio captured","status":"error"})");
  // Each emit sets a title, and Error and Idle set an empty one, so the sign of the status before
  // them is cleared instead of left standing.
  const std::vector<std::optional<std::string>> titles{"\u25CF", "\u25CC", std::nullopt, "\u25CF",
                                                       std::nullopt};
  EXPECT_EQ(dictation.titles(), titles);
}

TEST(ReportError, ForTheCurrentSessionClearsBothFlagsAndReportsTheError) {
  DictationApplication dictation;
  ::testing::internal::CaptureStderr();
  dictation.run([&](const framework::ApplicationHandle& app) {
    // Puts the dictation in the middle of listening, with the flag, event and tray sign in place,
    // so that the report has something to undo.
    const auto session = dictation.dictation->session_id.start_session();
    dictation.dictation->listening_flag = true;
    emit_status(app, DictationStatus::Listening);
    report_error(app, *dictation.dictation, session, "no microphone available");
  });
  EXPECT_EQ(testing::dictation_lines(::testing::internal::GetCapturedStderr()),
            "Global dictation failed: no microphone available\n");
  EXPECT_FALSE(dictation.dictation->listening_flag || dictation.dictation->transcribing_flag);
  // The error goes out as an event and is not kept as a state: with the flags cleared, a later
  // query answers idle.
  EXPECT_EQ(dictation_status_answer(*dictation.dictation), "idle");
  EXPECT_EQ(dictation.status_events().back(), error_payload("no microphone available"));
  EXPECT_FALSE(dictation.title->marker.has_value());
}

TEST(ReportError, ForASupersededSessionOnlyWritesTheLine) {
  DictationApplication dictation;
  ::testing::internal::CaptureStderr();
  dictation.run([&](const framework::ApplicationHandle& app) {
    const auto old_session = dictation.dictation->session_id.start_session();
    (void)dictation.dictation->session_id.start_session();
    dictation.dictation->listening_flag = true;
    report_error(app, *dictation.dictation, old_session, "microphone start failed: busy");
  });
  EXPECT_EQ(testing::dictation_lines(::testing::internal::GetCapturedStderr()),
            "Global dictation failed: microphone start failed: busy\n");
  // By now the flag belongs to the newer session. A late error from the older one must neither
  // clear it nor send an event that would show the running dictation as failed.
  EXPECT_TRUE(dictation.dictation->listening_flag);
  EXPECT_TRUE(dictation.status_events().empty());
}

}  // namespace
}  // namespace scrivan::global_dictation
