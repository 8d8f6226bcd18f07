// The transcription path against whisper.cpp's own command-line program: for the same 16 kHz
// clip and model, with the same parameters (one thread, greedy, best of 1), the text typed is
// exactly the cleaned text of the program's segments. The model has random weights, so its
// transcript depends on every sample of the clip.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dictation_audio/session.hpp"
#include "dictation_audio/transcript.hpp"
#include "dictation_fakes.hpp"
#include "global_dictation/transcription.hpp"
#include "test_clips.hpp"

namespace scrivan::global_dictation {
namespace {

namespace fs = std::filesystem;
using dictation_audio::Audio16kMono;
using testing::Clip;
using testing::DictationApplication;
using testing::quiet_noise;
using testing::run_capturing;
using testing::speech_samples;

// The cleaned text of the program's segments, with the rules transcription applies after
// decoding, or "no speech detected".
std::string program_text(const fs::path& model, const Clip& clip, const fs::path& folder) {
  clip.write_wav(folder / "clip.wav");
  const std::string command = std::string(SCRIVAN_WHISPER_CLI) + " -m " + model.string() + " -f " +
                              (folder / "clip.wav").string() + " -t 1 -bo 1 -bs 1 -l en -sns " +
                              "-nfa -ng -np -oj -of " + (folder / "out").string() + " 2>/dev/null";
  (void)run_capturing(command);
  std::ifstream json_file(folder / "out.json");
  const auto json = nlohmann::json::parse(json_file);
  std::vector<std::string> segments;
  for (const auto& segment : json.at("transcription")) {
    segments.push_back(segment.at("text").get<std::string>());
  }
  const auto cleaned = dictation_audio::clean_transcript(segments);
  const auto audio = clip.audio();
  if (!cleaned || (audio.is_quiet() && dictation_audio::is_degenerate_hallucination(*cleaned))) {
    return "no speech detected";
  }
  return *cleaned;
}

std::string application_text(const Clip& clip) {
  DictationApplication dictation;
  dictation.install_model("random-small.bin");
  framework::Result<void> result;
  dictation.run([&](const framework::ApplicationHandle& app) {
    result = transcribe_and_inject(app, *dictation.dictation, clip.audio());
  });
  if (!result) {
    return result.error();
  }
  const auto typed = dictation.keyboard->texts();
  EXPECT_EQ(typed.size(), 1u);
  return typed.empty() ? "" : typed.front();
}

struct ClipCase {
  const char* name;
  std::function<std::vector<float>()> samples;
};

class SameTextAsTheCommandLineProgram : public ::testing::TestWithParam<ClipCase> {};

TEST_P(SameTextAsTheCommandLineProgram, ForTheSameClipAndModel) {
  const Clip clip(GetParam().samples());
  ASSERT_FALSE(clip.audio().is_silence());
  testing::TemporaryFolder folder;
  const auto expected = program_text(testing::test_model("random-small.bin"), clip, folder.path());
  ::testing::internal::CaptureStderr();
  const auto typed = application_text(clip);
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(typed, expected);
  // Random weights still give text here, so the comparison covers decoding, not only refusal.
  EXPECT_NE(typed, "no speech detected");
  std::cout << GetParam().name << ": " << typed << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Clips, SameTextAsTheCommandLineProgram,
    ::testing::Values(
        ClipCase{"Speech",
                 [] { return speech_samples("Please send the letter to the clinic today."); }},
        ClipCase{
            "OtherSpeech",
            [] { return speech_samples("Blood pressure one hundred and twenty over eighty."); }},
        ClipCase{"QuietNoise", [] { return quiet_noise(48'000); }}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(SilentClips, AreRefusedBeforeDecodingWhileTheProgramStillDecodes) {
  const Clip clip(std::vector<float>(32'000, 0.0F));
  ASSERT_TRUE(clip.audio().is_silence());
  testing::TemporaryFolder folder;
  (void)program_text(testing::test_model("random-small.bin"), clip, folder.path());
  EXPECT_TRUE(fs::exists(folder.path() / "out.json"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(application_text(clip), "no speech detected");
  (void)::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace scrivan::global_dictation
