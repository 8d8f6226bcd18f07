/*
 * Drives whole dictation sessions through toggle, from the key press to the typed text, with a
 * fake microphone, keyboard and tray. A scenario presses, waits for the microphone to record,
 * delivers a block and presses again; the session then transcribes and types outside the test's
 * own calls. Progress is followed by counting status events, which accumulate over the whole run,
 * so the expected count grows with each session. Most checks come after run returns, because run
 * first waits for the sessions to let go of the shared state.
 */
#include <gtest/gtest.h>

#include "dictation_fakes.hpp"
#include "global_dictation/commands.hpp"

namespace scrivan::global_dictation {
namespace {

using testing::DictationApplication;
using testing::error_payload;
using testing::loud_block;
using testing::status_payload;

// The text expected from the phrase model for a loud block. Comparing with it shows that audio
// reached the decoder and its result reached the keyboard.
constexpr std::string_view phrase = SCRIVAN_TEST_PHRASE;

// An enabled feature with the phrase model in place.
struct EnabledDictation : DictationApplication {
  // Both settings must be in place before run. The model is linked under install_model's default
  // name, ggml-base.bin, so the normal lookup finds it.
  EnabledDictation() {
    dictation->enabled_flag = true;
    install_model("phrase-small.bin");
  }
  // Waits until a stream is open and started. The fake drops blocks delivered before that, so a
  // test must pass this point before it calls deliver. False means the wait timed out.
  bool microphone_recording() {
    return wait_until([&] { return microphone->recording(); });
  }
  // Takes the total number of status events since the application started, not the number for one
  // session. A normal session sends three: listening, transcribing and a final idle or error.
  bool session_ended(std::size_t events) {
    return wait_until([&] { return status_event_count() >= events; });
  }
};

TEST(Toggle, DisabledDoesNothingButAskForTheTrust) {
  DictationApplication dictation;
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    toggle(app, dictation.dictation);
  });
  // The trust question comes before the check of the enabled flag, so even ignored presses are
  // counted.
  EXPECT_EQ(dictation.trust_questions, 2);
  EXPECT_TRUE(dictation.status_events().empty());
  EXPECT_TRUE(dictation.titles().empty());
  EXPECT_EQ(dictation.microphone->streams_opened, 0);
}

TEST(Toggle, UntrustedAndIdleSendsThePermissionPayloadAndOpensNoMicrophone) {
  EnabledDictation dictation;
  dictation.trusted = false;
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    // The refused first press leaves the listening flag unset, so this one is another attempt to
    // start and sends the same payload again instead of acting as a stop.
    toggle(app, dictation.dictation);
  });
  const framework::Json payload{{"permission", "accessibility"}, {"status", "permission-required"}};
  // Pins the serialized form too, since comparing two Json values would not show a change in the
  // order of the keys.
  EXPECT_EQ(payload.dump(), R"({"permission":"accessibility","status":"permission-required"})");
  EXPECT_EQ(dictation.status_events(), (std::vector<framework::Json>{payload, payload}));
  EXPECT_EQ(dictation.title->marker, shell::permission_required_marker);
  EXPECT_EQ(dictation.microphone->streams_opened, 0);
  EXPECT_FALSE(dictation.dictation->listening_flag);
}

TEST(Toggle, TwoPressesRecordTranscribeAndTypeThePhrase) {
  EnabledDictation dictation;
  std::vector<std::string> answers;
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    // Read straight after the press without waiting: toggle must change the state itself, before
    // it returns, and not leave that to the session.
    answers.emplace_back(dictation_status_answer(*dictation.dictation));
    // A failed ASSERT leaves only the lambda, so run still waits for the session and the checks
    // after it still execute.
    ASSERT_TRUE(dictation.microphone_recording());
    dictation.microphone->deliver(loud_block());
    toggle(app, dictation.dictation);
    answers.emplace_back(dictation_status_answer(*dictation.dictation));
    ASSERT_TRUE(dictation.session_ended(3));
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"listening", "transcribing"}));
  EXPECT_EQ(dictation.status_events(),
            (std::vector<framework::Json>{status_payload("listening"),
                                          status_payload("transcribing"), status_payload("idle")}));
  // The title history mirrors the three events: one mark while listening, another while
  // transcribing, and no title at the end.
  EXPECT_EQ(dictation.titles(),
            (std::vector<std::optional<std::string>>{"\u25CF", "\u25CC", std::nullopt}));
  EXPECT_EQ(dictation.keyboard->texts(), std::vector<std::string>{std::string(phrase)});
  EXPECT_EQ(dictation_status_answer(*dictation.dictation), "idle");
  EXPECT_EQ(dictation.microphone->streams_alive, 0);
  // The stop flag is still there after the session and still set; the next session must not
  // mistake it for its own.
  EXPECT_TRUE(dictation.dictation->stop_flag && dictation.dictation->stop_flag->load());
}

TEST(Toggle, AStopBeforeTheFirstBlockEndsWithNoAudioCaptured) {
  EnabledDictation dictation;
  ::testing::internal::CaptureStderr();
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    // No block is delivered between the presses, so the session has nothing to transcribe, however
    // far the microphone had got when the stop came.
    toggle(app, dictation.dictation);
    ASSERT_TRUE(dictation.session_ended(3));
  });
  EXPECT_EQ(testing::dictation_lines(::testing::internal::GetCapturedStderr()),
            "Global dictation failed: no audio captured\n");
  EXPECT_EQ(dictation.status_events().back(), error_payload("no audio captured"));
  EXPECT_FALSE(dictation.title->marker.has_value());
  EXPECT_EQ(dictation_status_answer(*dictation.dictation), "idle");
}

TEST(Toggle, AStopDoesNotAskWhetherTheProcessIsTrusted) {
  EnabledDictation dictation;
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    ASSERT_TRUE(dictation.microphone_recording());
    dictation.microphone->deliver(loud_block());
    // Trust is withdrawn in the middle of the recording. If the stopping press asked for it, the
    // second event would be the permission payload instead of transcribing, and nothing would be
    // typed.
    dictation.trusted = false;
    toggle(app, dictation.dictation);
    ASSERT_TRUE(dictation.session_ended(3));
  });
  EXPECT_EQ(dictation.status_events()[1], status_payload("transcribing"));
  EXPECT_EQ(dictation.keyboard->texts().size(), 1u);
}

TEST(Toggle, DisabledWhileRecordingNoLongerStopsIt) {
  EnabledDictation dictation;
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    ASSERT_TRUE(dictation.microphone_recording());
    dictation.microphone->deliver(loud_block());
    EXPECT_FALSE(global_dictation_set_enabled(app, *dictation.dictation, false));
    // With the feature disabled this press is ignored, so the recording goes on and no event is
    // sent. Once enabled again, the same press stops it, and the session still ends with three
    // events in all.
    toggle(app, dictation.dictation);
    EXPECT_EQ(dictation_status_answer(*dictation.dictation), "listening");
    EXPECT_TRUE(dictation.microphone->recording());
    EXPECT_TRUE(global_dictation_set_enabled(app, *dictation.dictation, true));
    toggle(app, dictation.dictation);
    ASSERT_TRUE(dictation.session_ended(3));
  });
  EXPECT_EQ(dictation.keyboard->texts().size(), 1u);
}

TEST(CaptureSession, AFullBudgetEndsTheRecordingWithoutATranscribingReport) {
  EnabledDictation dictation;
  // The block holds 16000 samples against a budget of 8000, so a single delivery fills the budget
  // and ends the recording without a second press.
  dictation.platform->sample_budget = [](std::uint32_t, std::uint16_t) {
    return std::size_t{8'000};
  };
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    ASSERT_TRUE(dictation.microphone_recording());
    dictation.microphone->deliver(loud_block());
    // Two events are enough here, listening and idle, because transcribing is reported by the
    // stopping press and there was none.
    ASSERT_TRUE(dictation.session_ended(2));
    toggle(app, dictation.dictation);  // the next press starts a new session
    ASSERT_TRUE(dictation.microphone_recording());
    toggle(app, dictation.dictation);
    // The second session receives no block, so it adds listening, transcribing and an error to the
    // first two events, which makes five. Its failure also explains why the phrase is typed only
    // once.
    ASSERT_TRUE(dictation.session_ended(5));
  });
  const auto events = dictation.status_events();
  EXPECT_EQ(std::vector<framework::Json>(events.begin(), events.begin() + 3),
            (std::vector<framework::Json>{status_payload("listening"), status_payload("idle"),
                                          status_payload("listening")}));
  EXPECT_EQ(dictation.keyboard->texts(), std::vector<std::string>{std::string(phrase)});
}

struct EarlyFailureCase {
  const char* name;
  // Changes the fake before the run starts, so the session meets the fault at its first use of the
  // microphone.
  std::function<void(testing::FakeMicrophone&)> arrange;
  std::string failure;
  // Tells apart the failures before and after a stream exists: a refused open is not counted,
  // while a refused start happens on a stream that was already opened.
  int streams_opened;
};

class EarlyFailures : public ::testing::TestWithParam<EarlyFailureCase> {};

TEST_P(EarlyFailures, EndTheSessionWithTheirTextBeforeAnyAudio) {
  EnabledDictation dictation;
  GetParam().arrange(*dictation.microphone);
  ::testing::internal::CaptureStderr();
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    // The session ends without a stopping press, so there is no transcribing event between
    // listening and the error.
    ASSERT_TRUE(dictation.session_ended(2));
  });
  EXPECT_EQ(testing::dictation_lines(::testing::internal::GetCapturedStderr()),
            "Global dictation failed: " + GetParam().failure + "\n");
  EXPECT_EQ(dictation.status_events(),
            (std::vector<framework::Json>{status_payload("listening"),
                                          error_payload(GetParam().failure)}));
  EXPECT_EQ(dictation.microphone->streams_opened, GetParam().streams_opened);
  // A stream that was opened but could not start must still be destroyed, or this count would stay
  // at 1.
  EXPECT_EQ(dictation.microphone->streams_alive, 0);
  EXPECT_EQ(dictation_status_answer(*dictation.dictation), "idle");
  EXPECT_FALSE(dictation.title->marker.has_value());
}

// Rate and channel count are ordinary values, so the sample kind is the only reason for the
// session to refuse the format.
platform::InputFormat format_of(platform::SampleKind kind) {
  return {48'000, 2, kind};
}

// The cases follow the order in which a session sets up its capture: find the device, read its
// format, check the sample kind, open the stream, start it. Each one breaks a single step and
// expects the text for that step.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyFailures,
    ::testing::Values(
        EarlyFailureCase{"NoMicrophone", [](auto& mic) { mic.present = false; },
                         "no microphone available", 0},
        EarlyFailureCase{"NoFormat",
                         [](auto& mic) { mic.format = std::unexpected(std::string("busy")); },
                         "microphone config failed: busy", 0},
        EarlyFailureCase{"EightBit",
                         [](auto& mic) { mic.format = format_of(platform::SampleKind::U8); },
                         "unsupported microphone sample format", 0},
        EarlyFailureCase{"ThirtyTwoBitIntegers",
                         [](auto& mic) { mic.format = format_of(platform::SampleKind::I32); },
                         "unsupported microphone sample format", 0},
        EarlyFailureCase{"SixtyFourBitFloats",
                         [](auto& mic) { mic.format = format_of(platform::SampleKind::F64); },
                         "unsupported microphone sample format", 0},
        EarlyFailureCase{"NotOpened", [](auto& mic) { mic.open_error = "device busy"; },
                         "microphone capture failed: device busy", 0},
        EarlyFailureCase{"NotStarted", [](auto& mic) { mic.start_error = "cannot start"; },
                         "microphone start failed: cannot start", 1}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(CaptureSession, SixteenBitBlocksAreConvertedAndTranscribed) {
  // The fake calls the callback only if it accepts the delivered sample type and drops the block
  // otherwise. The phrase is therefore typed only if the session registered a callback that
  // matches the device's format.
  for (const auto kind : {platform::SampleKind::I16, platform::SampleKind::U16}) {
    EnabledDictation dictation;
    dictation.microphone->format = platform::InputFormat{16'000, 1, kind};
    dictation.run([&](const framework::ApplicationHandle& app) {
      toggle(app, dictation.dictation);
      ASSERT_TRUE(dictation.microphone_recording());
      const auto loud = loud_block();
      if (kind == platform::SampleKind::I16) {
        std::vector<std::int16_t> block;
        for (const float sample : loud) {
          // Loud samples lie between -0.25 and 0.25, so the products stay within about 8191 of
          // zero and fit the type.
          block.push_back(static_cast<std::int16_t>(sample * 32767.0F));
        }
        dictation.microphone->deliver(block);
      } else {
        std::vector<std::uint16_t> block;
        for (const float sample : loud) {
          // Unsigned samples have their silence at 32768: a sample of 0.25 becomes 40959 and one
          // of -0.25 becomes 24576. Converting without that offset would turn the noise into a
          // large constant shift.
          block.push_back(static_cast<std::uint16_t>(32768.0F + sample * 32767.0F));
        }
        dictation.microphone->deliver(block);
      }
      toggle(app, dictation.dictation);
      ASSERT_TRUE(dictation.session_ended(3));
    });
    EXPECT_EQ(dictation.status_events().back(), status_payload("idle"));
    EXPECT_EQ(dictation.keyboard->texts(), std::vector<std::string>{std::string(phrase)});
  }
}

TEST(CaptureSession, ALostDeviceWritesOneLineAndTheNextPressTranscribesWhatCameBefore) {
  EnabledDictation dictation;
  ::testing::internal::CaptureStderr();
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    ASSERT_TRUE(dictation.microphone_recording());
    dictation.microphone->deliver(loud_block());
    dictation.microphone->lose_device();
    dictation.microphone->deliver(loud_block());  // nothing arrives from a lost device
    // Leaves time for a session that wrongly ended on the loss to do so, which gives the
    // "listening" answer below its meaning.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(dictation_status_answer(*dictation.dictation), "listening");
    toggle(app, dictation.dictation);
    ASSERT_TRUE(dictation.session_ended(3));
  });
  EXPECT_EQ(testing::dictation_lines(::testing::internal::GetCapturedStderr()),
            "Global dictation capture error: The requested device is no longer available. For "
            "example, it has been unplugged.\n");
  // A lost device is only logged. The session keeps the block it already had, and its last event
  // is idle, not an error.
  EXPECT_EQ(dictation.status_events().back(), status_payload("idle"));
  EXPECT_EQ(dictation.keyboard->texts(), std::vector<std::string>{std::string(phrase)});
}

TEST(CaptureSession, APressWhileAnOlderSessionTypesStartsANewOneAndTheOlderStaysSilent) {
  EnabledDictation dictation;
  // Typing blocks until release, which keeps the first session alive at its last step while a
  // second one starts.
  dictation.keyboard->hold = true;
  std::vector<std::string> answers;
  ::testing::internal::CaptureStderr();
  dictation.run([&](const framework::ApplicationHandle& app) {
    toggle(app, dictation.dictation);
    ASSERT_TRUE(dictation.microphone_recording());
    dictation.microphone->deliver(loud_block());
    toggle(app, dictation.dictation);
    // The first session must have finished decoding and reached the keyboard before the next
    // press, so that the overlap falls exactly on its typing.
    ASSERT_TRUE(dictation.wait_until([&] { return dictation.keyboard->held_back() == 1; }));
    toggle(app, dictation.dictation);  // a new session while the first one types
    answers.emplace_back(dictation_status_answer(*dictation.dictation));
    ASSERT_TRUE(dictation.microphone_recording());
    dictation.microphone->deliver(loud_block(16'000, 2));
    {
      std::lock_guard lock(dictation.keyboard->mutex);
      // Set before release because the fake checks for the error after its wait. The typing
      // already held back therefore fails as well, and both sessions end with the same text.
      dictation.keyboard->type_error = "simulating input failed: (refused)";
    }
    toggle(app, dictation.dictation);
    dictation.keyboard->release();
    // Five events: listening and transcribing from the first session, then listening, transcribing
    // and the error from the second. The first session's failure sends none, since its state now
    // belongs to the newer session.
    ASSERT_TRUE(dictation.session_ended(5));
    answers.emplace_back(dictation_status_answer(*dictation.dictation));
  });
  EXPECT_EQ(answers, (std::vector<std::string>{"listening", "idle"}));
  const auto events = dictation.status_events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2], status_payload("listening"));
  EXPECT_EQ(events[3], status_payload("transcribing"));
  EXPECT_EQ(events[4], error_payload("text injection failed: simulating input failed: (refused)"));
  // The older session's failure is still logged, marked as superseded. It comes first because its
  // typing only waits for the release, while the newer session still has to transcribe.
  EXPECT_EQ(testing::dictation_lines(::testing::internal::GetCapturedStderr()),
            "Global dictation failed (superseded session): text injection failed: simulating "
            "input failed: (refused)\n"
            "Global dictation failed: text injection failed: simulating input failed: "
            "(refused)\n");
}

}  // namespace
}  // namespace scrivan::global_dictation
