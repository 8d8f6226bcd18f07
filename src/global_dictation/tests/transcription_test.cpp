/*
 * Runs transcribe_and_inject with test model files and a fake keyboard, and checks what is typed,
 * which error comes back and whether model_context is set afterwards. Together the cases fix the
 * order of steps: find the model file, load it, refuse silence, transcribe, and only then use the
 * keyboard. transcribe_all makes its calls within one application run, so consecutive clips share
 * one Dictation and its model_context. The last tests check the whisper parameters and the failure
 * texts without an application.
 */
#include "global_dictation/transcription.hpp"

#include <gtest/gtest.h>
#include <whisper.h>

#include <fstream>

#include "dictation_fakes.hpp"
#include "global_dictation/models.hpp"
#include "whisper_texts.hpp"

namespace scrivan::global_dictation {
namespace {

using dictation_audio::Audio16kMono;
using testing::DictationApplication;
using testing::loud_block;

// Must equal the cleaned text that phrase-small.bin yields, since the tests compare it with the
// typed text character for character.
constexpr std::string_view phrase = SCRIVAN_TEST_PHRASE;

Audio16kMono loud_audio() {
  return Audio16kMono{loud_block()};
}
Audio16kMono silent_audio() {
  // 16'000 samples at 16 kHz are one second.
  return Audio16kMono{std::vector<float>(16'000, 0.0F)};
}
// Above the silence level, below the quiet level.
Audio16kMono quiet_audio() {
  auto samples = loud_block();
  // A tenth of the loud block's amplitude. FillerIsRefusedOnQuietAudioOnly asserts that this lands
  // between the two levels before it relies on it.
  for (auto& sample : samples) {
    sample *= 0.1F;
  }
  return Audio16kMono{samples};
}

// Runs transcriptions inside the application, one after another, `between` between them.
std::vector<framework::Result<void>> transcribe_all(DictationApplication& dictation,
                                                    const std::vector<Audio16kMono>& clips,
                                                    const std::function<void()>& between = {}) {
  std::vector<framework::Result<void>> results;
  dictation.run([&](const framework::ApplicationHandle& app) {
    for (std::size_t index = 0; index < clips.size(); ++index) {
      // Skipped before the first clip and when no function was given, as calling an empty
      // std::function throws. With two clips it runs once, after the first result is stored.
      if (index > 0 && between) {
        between();
      }
      results.push_back(transcribe_and_inject(app, *dictation.dictation, clips[index]));
    }
  });
  return results;
}

TEST(TranscribeAndInject, TypesExactlyTheCleanedText) {
  DictationApplication dictation;
  dictation.install_model("phrase-small.bin");
  const auto results = transcribe_all(dictation, {loud_audio()});
  ASSERT_TRUE(results.front().has_value()) << results.front().error();
  // Comparing the whole list also shows that the text was typed once and nothing else with it.
  EXPECT_EQ(dictation.keyboard->texts(), std::vector<std::string>{std::string(phrase)});
  EXPECT_NE(dictation.dictation->model_context, nullptr);
}

TEST(TranscribeAndInject, WithoutAModelReturnsTheLookupErrorAndLeavesTheContextAlone) {
  DictationApplication dictation;
  const auto results = transcribe_all(dictation, {loud_audio()});
  ASSERT_FALSE(results.front().has_value());
  EXPECT_EQ(results.front().error(), no_model_text);
  EXPECT_EQ(dictation.dictation->model_context, nullptr);

  DictationApplication loaded;
  loaded.install_model("phrase-small.bin");
  // The first clip loads the model, then its file is removed. The second call still fails, because
  // the file is looked up on each call even when a context is loaded, and that failure does not
  // drop the context.
  const auto later = transcribe_all(loaded, {loud_audio(), loud_audio()}, [&] {
    std::filesystem::remove(loaded.model_folder() / "ggml-base.bin");
  });
  ASSERT_TRUE(later[0].has_value());
  ASSERT_FALSE(later[1].has_value());
  EXPECT_EQ(later[1].error(), no_model_text);
  EXPECT_NE(loaded.dictation->model_context, nullptr);
}

TEST(TranscribeAndInject, SilenceStillLoadsTheModelThenFindsNoSpeech) {
  DictationApplication dictation;
  dictation.install_model("phrase-small.bin");
  const auto results = transcribe_all(dictation, {silent_audio()});
  ASSERT_FALSE(results.front().has_value());
  EXPECT_EQ(results.front().error(), "no speech detected");
  // The context is set although the clip was refused, which shows that loading comes before the
  // silence check.
  EXPECT_NE(dictation.dictation->model_context, nullptr);
  EXPECT_TRUE(dictation.keyboard->texts().empty());
}

TEST(TranscribeAndInject, AFailedLoadLeavesNoContextAndALaterUsableFileLoads) {
  DictationApplication dictation;
  std::filesystem::create_directories(dictation.model_folder());
  // A file with a usable name but unusable content passes the lookup and fails in the load, so the
  // error differs from the one for a missing model.
  std::ofstream(dictation.model_folder() / "ggml-small.bin") << "not a model";
  const auto results = transcribe_all(dictation, {loud_audio(), loud_audio()}, [&] {
    // The failed load must leave the context null, or the second call would not load the usable
    // file. The bad file is removed first so that the lookup cannot pick it again.
    EXPECT_EQ(dictation.dictation->model_context, nullptr);
    std::filesystem::remove(dictation.model_folder() / "ggml-small.bin");
    dictation.install_model("phrase-small.bin");
  });
  ASSERT_FALSE(results[0].has_value());
  EXPECT_EQ(results[0].error(), "whisper load failed: Failed to create a new whisper context.");
  ASSERT_TRUE(results[1].has_value()) << results[1].error();
  EXPECT_EQ(dictation.keyboard->texts(), std::vector<std::string>{std::string(phrase)});
}

TEST(TranscribeAndInject, NoSegmentsMeanNoSpeech) {
  DictationApplication dictation;
  dictation.install_model("empty-small.bin");
  // Loud audio rules out the silence check, so this error comes from the empty transcription; the
  // text is the same as for silence.
  const auto results = transcribe_all(dictation, {loud_audio()});
  ASSERT_FALSE(results.front().has_value());
  EXPECT_EQ(results.front().error(), "no speech detected");
}

TEST(TranscribeAndInject, FillerIsRefusedOnQuietAudioOnly) {
  DictationApplication dictation;
  dictation.install_model("thanks-small.bin");
  ASSERT_TRUE(quiet_audio().is_quiet() && !quiet_audio().is_silence());
  // Both clips go through the same model, so only the loudness differs: "Thank you." is dropped
  // for the quiet clip and typed for the loud one. The single entry in texts confirms that the
  // first clip typed nothing.
  const auto results = transcribe_all(dictation, {quiet_audio(), loud_audio()});
  ASSERT_FALSE(results[0].has_value());
  EXPECT_EQ(results[0].error(), "no speech detected");
  ASSERT_TRUE(results[1].has_value()) << results[1].error();
  EXPECT_EQ(dictation.keyboard->texts(), std::vector<std::string>{"Thank you."});
}

TEST(TranscribeAndInject, KeyboardFailuresCarryTheirSteps) {
  DictationApplication untrusted;
  untrusted.install_model("phrase-small.bin");
  untrusted.keyboard->create_error =
      "no connection could be established: (The application does not have the permission to "
      "simulate input!)";
  auto results = transcribe_all(untrusted, {loud_audio()});
  ASSERT_FALSE(results.front().has_value());
  EXPECT_EQ(results.front().error(),
            "input system unavailable: no connection could be established: (The application "
            "does not have the permission to simulate input!)");
  EXPECT_NE(untrusted.dictation->model_context, nullptr);  // transcription ran first

  DictationApplication failing;
  failing.install_model("phrase-small.bin");
  // create_error makes opening the input system fail, type_error the typing itself. Each step puts
  // its own prefix before the keyboard's message, so the two can be told apart.
  failing.keyboard->type_error = "simulating input failed: (refused)";
  results = transcribe_all(failing, {loud_audio()});
  ASSERT_FALSE(results.front().has_value());
  EXPECT_EQ(results.front().error(), "text injection failed: simulating input failed: (refused)");
}

TEST(TranscriptionParameters, AreThoseOfTheDictation) {
  const auto context = dictation_context_params();
  EXPECT_FALSE(context.use_gpu);
  EXPECT_FALSE(context.flash_attn);
  EXPECT_EQ(context.gpu_device, 0);
  EXPECT_FALSE(context.dtw_token_timestamps);
  EXPECT_EQ(context.dtw_aheads_preset, WHISPER_AHEADS_NONE);
  EXPECT_EQ(context.dtw_n_top, -1);
  EXPECT_EQ(context.dtw_aheads.n_heads, 0u);
  EXPECT_EQ(context.dtw_aheads.heads, nullptr);
  // 128 MiB, that is 128 * 1024 * 1024 bytes.
  EXPECT_EQ(context.dtw_mem_size, 134'217'728u);
  const auto full = dictation_full_params();
  // Fields compared with these defaults follow whisper's own values, even if the library changes
  // them; fields compared with literals are fixed by the dictation.
  const auto defaults = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  EXPECT_EQ(full.strategy, WHISPER_SAMPLING_GREEDY);
  EXPECT_EQ(full.greedy.best_of, 1);
  EXPECT_EQ(full.n_threads, 1);
  EXPECT_FALSE(full.translate || full.print_special || full.print_progress || full.print_realtime ||
               full.print_timestamps);
  EXPECT_TRUE(full.suppress_nst);
  EXPECT_STREQ(full.language, "en");
  EXPECT_EQ(full.no_context, defaults.no_context);
  EXPECT_EQ(full.no_timestamps, defaults.no_timestamps);
  EXPECT_EQ(full.temperature, defaults.temperature);
  EXPECT_EQ(full.temperature_inc, defaults.temperature_inc);
  EXPECT_EQ(full.no_speech_thold, defaults.no_speech_thold);
  EXPECT_EQ(full.suppress_blank, defaults.suppress_blank);
  EXPECT_FALSE(full.vad);
  EXPECT_EQ(full.initial_prompt, nullptr);
}

struct FullFailureCase {
  int code;
  std::string text;
};

TEST(WhisperTexts, NameTheFailedStep) {
  // -1, 7 and 8 have texts of their own. The codes -6 and 3 fall back to the generic text, which
  // ends with the number.
  const std::vector<FullFailureCase> cases{
      {-1, "Failed to calculate the spectrogram for some reason."},
      {7, "Failed to run the encoder."},
      {8, "Failed to run the decoder."},
      {-6, "Generic whisper error. Varies depending on the function. Error code: -6"},
      {3, "Generic whisper error. Varies depending on the function. Error code: 3"}};
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(full_failure_text(code), text) << code;
  }
  // The explicit length keeps the embedded null byte, where a string built from the bare literal
  // would end. "/models/a" takes indexes 0 to 8, so the null is at 9. Length 16 also takes in the
  // literal's terminator at 15, but the first null is the one reported.
  EXPECT_EQ(null_byte_failure_text(std::string("/models/a\0b.bin", 16)),
            "A null byte was detected in a user-provided string. Index: 9");
  EXPECT_EQ(null_byte_failure_text("/models/ggml-base.bin"), std::nullopt);
}

struct Utf8Case {
  std::string text;
  std::optional<std::string> failure;
};

TEST(WhisperTexts, NameTheFirstInvalidSequence) {
  const std::string prefix = "Invalid UTF-8 detected in a string from Whisper. Index: ";
  // Index is the byte offset where the bad sequence starts, and Length counts its bytes up to the
  // first that cannot continue it. In "a\xE2\x80(" the E2 opens a three-byte character and 80
  // fits, but "(" does not: index 1, length 2. After ED the byte A0 is already out of range, so
  // the length is 1. Text that ends inside a sequence gets no length, since further bytes could
  // still complete it.
  const std::vector<Utf8Case> cases{
      {" caf\xC3\xA9 \xE2\x80\x94", std::nullopt},
      {"ab\xFF", prefix + "2, Length: 1."},
      {"a\xC3(", prefix + "1, Length: 1."},
      {"a\xE2\x80(", prefix + "1, Length: 2."},
      {"\xED\xA0\x80", prefix + "0, Length: 1."},  // a surrogate
      {"\xF0\x9F\x98(", prefix + "0, Length: 3."},
      {"ok \xE2\x80", prefix + "3."},  // ends inside a sequence
  };
  for (const auto& [text, failure] : cases) {
    EXPECT_EQ(utf8_failure_text(text), failure) << text;
  }
}

}  // namespace
}  // namespace scrivan::global_dictation
