// Clips for transcription tests and benchmarks: espeak-ng speech at 16 kHz, quiet noise, and
// 16-bit WAV files as whisper.cpp's command-line program reads them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dictation_audio/audio.hpp"
#include "dictation_audio/session.hpp"
#include "dictation_fakes.hpp"

namespace scrivan::global_dictation::testing {

using dictation_audio::Audio16kMono;
namespace fs = std::filesystem;

inline std::string run_capturing(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      output.append(buffer, read);
    }
    if (::pclose(pipe) != 0) {
      std::fprintf(stderr, "command failed: %s\n", command.c_str());
    }
  }
  return output;
}

inline std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// espeak-ng's spoken text (16-bit mono WAV at its own rate), at 16 kHz through the
// application's own conversion.
inline std::vector<float> speech_samples(const std::string& text) {
  const auto wav = run_capturing(std::string(SCRIVAN_ESPEAK) + " --stdout \"" + text + "\"");
  if (wav.size() < 44) {
    return {};
  }
  const std::uint32_t rate = read_u32(wav, 24);
  std::vector<float> samples;
  for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
    std::int16_t sample = 0;
    std::memcpy(&sample, wav.data() + at, sizeof sample);
    samples.push_back(dictation_audio::sample_from_i16(sample));
  }
  auto audio = Audio16kMono::from_interleaved(samples, 1, rate);
  return audio ? audio->samples : std::vector<float>{};
}

inline std::vector<float> quiet_noise(std::size_t count) {
  auto samples = loud_block(count, 5);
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

}  // namespace scrivan::global_dictation::testing
