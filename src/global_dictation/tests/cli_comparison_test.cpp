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

namespace scrivan::global_dictation {
namespace {

namespace fs = std::filesystem;
using dictation_audio::Audio16kMono;
using testing::DictationApplication;

std::string run_capturing(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      output.append(buffer, read);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  return output;
}

std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// espeak-ng's spoken text (16-bit mono WAV at its own rate), at 16 kHz through the
// application's own conversion.
std::vector<float> speech_samples(const std::string& text) {
  const auto wav = run_capturing(std::string(SCRIVAN_ESPEAK) + " --stdout \"" + text + "\"");
  EXPECT_GT(wav.size(), 44u);
  const std::uint32_t rate = read_u32(wav, 24);
  std::vector<float> samples;
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
    std::int16_t sample = 0;
    std::memcpy(&sample, wav.data() + at, sizeof sample);
    samples.push_back(dictation_audio::sample_from_i16(sample));
  }
  auto audio = Audio16kMono::from_interleaved(samples, 1, rate);
  EXPECT_TRUE(audio.has_value());
  return audio ? audio->samples : std::vector<float>{};
}

std::vector<float> quiet_noise(std::size_t count) {
  auto samples = testing::loud_block(count, 5);
  for (auto& sample : samples) {
    sample *= 0.08F;
  }
  return samples;
}

// The clip as 16-bit samples, written as the WAV file the program reads; the samples handed to
// the transcription are those 16-bit values as the program reads them (x / 32768).
struct Clip {
  std::vector<std::int16_t> pcm;

  explicit Clip(const std::vector<float>& samples) {
    for (const float sample : samples) {
      const float clamped = std::clamp(sample, -1.0F, 32767.0F / 32768.0F);
      pcm.push_back(static_cast<std::int16_t>(std::lround(clamped * 32768.0F)));
    }
  }
  Audio16kMono audio() const { return Audio16kMono{dictation_audio::samples_from_i16(pcm)}; }
  void write_wav(const fs::path& path) const {
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t value) {
      out.write(reinterpret_cast<const char*>(&value), 4);
    };
    const auto u16 = [&](std::uint16_t value) {
      out.write(reinterpret_cast<const char*>(&value), 2);
    };
    const auto data_bytes = static_cast<std::uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    u32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(16'000);
    u32(32'000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(data_bytes);
    out.write(reinterpret_cast<const char*>(pcm.data()), data_bytes);
  }
};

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
