// Time from the stop press of a dictation (the model already loaded by an earlier one) to the
// last typed character, beside whisper.cpp's own command-line program transcribing the same
// audio with the same model at one thread, its model-load time left out (the program's own
// "total" minus "load" timings). The two are alternated; the median ratio is printed.
//
//   bench_dictation_road [repetitions]
//
// The application side runs the real session, conversion, transcription and cleaning; the
// microphone and keyboard are the tests' fakes, so typing itself costs nothing here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "dictation_fakes.hpp"
#include "global_dictation/commands.hpp"
#include "test_clips.hpp"

namespace {

using scrivan::global_dictation::toggle;
namespace fakes = scrivan::global_dictation::testing;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const auto middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// One dictation in a running application: press, deliver the speech, press again; the time from
// the second press until the keyboard has typed.
double dictation_milliseconds(fakes::DictationApplication& dictation,
                              const scrivan::framework::ApplicationHandle& app,
                              const std::vector<float>& speech) {
  const auto typed_before = dictation.keyboard->texts().size();
  toggle(app, dictation.dictation);
  dictation.wait_until([&] { return dictation.microphone->recording(); });
  dictation.microphone->deliver(speech);
  const auto stop = Clock::now();
  toggle(app, dictation.dictation);
  dictation.wait_until([&] { return dictation.keyboard->texts().size() > typed_before; });
  const auto typed = Clock::now();
  dictation.wait_until([&] { return !dictation.dictation->transcribing_flag.load(); });
  return std::chrono::duration<double, std::milli>(typed - stop).count();
}

double timing(const std::string& output, const std::string& name) {
  const std::regex line("whisper_print_timings: +" + name + " time = +([0-9.]+) ms");
  std::smatch found;
  if (!std::regex_search(output, found, line)) {
    std::cerr << "no " << name << " time in the program's output\n";
    std::exit(1);
  }
  return std::stod(found[1]);
}

double program_milliseconds(const std::filesystem::path& model, const std::filesystem::path& wav) {
  const std::string command = std::string(SCRIVAN_WHISPER_CLI) + " -m " + model.string() + " -f " +
                              wav.string() + " -t 1 -bo 1 -bs 1 -l en -sns -nfa -ng 2>&1";
  const auto output = fakes::run_capturing(command);
  return timing(output, "total") - timing(output, "load");
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::stoi(argv[1]) : 7;
  const auto model = fakes::test_model("phrase-tiny.bin");
  const fakes::Clip clip(fakes::speech_samples(
      "Please send the discharge letter to the practice and copy the patient in."));
  const auto speech = clip.audio().samples;
  fakes::TemporaryFolder folder;
  clip.write_wav(folder.path() / "speech.wav");

  fakes::DictationApplication dictation;
  dictation.dictation->enabled_flag = true;
  dictation.install_model("phrase-tiny.bin");
  std::vector<double> ours;
  std::vector<double> program;
  std::vector<double> ratios;
  std::fflush(stderr);
  const auto quiet = std::freopen("/dev/null", "w", stderr);  // whisper.cpp's log lines
  dictation.run([&](const scrivan::framework::ApplicationHandle& app) {
    (void)dictation_milliseconds(dictation, app, speech);  // loads the model
    for (int round = 0; round < repetitions; ++round) {
      ours.push_back(dictation_milliseconds(dictation, app, speech));
      program.push_back(program_milliseconds(model, folder.path() / "speech.wav"));
      ratios.push_back(ours.back() / program.back());
    }
  });
  (void)quiet;
  std::printf("audio: %.2f s at 16 kHz; model: %s (whisper tiny dimensions); %d rounds\n",
              static_cast<double>(speech.size()) / 16000.0, model.filename().c_str(), repetitions);
  std::printf("stop press to typed text (median): %.1f ms\n", median(ours));
  std::printf("whisper-cli without model load (median): %.1f ms\n", median(program));
  std::printf("median ratio (ours / whisper-cli): %.3f (goal: at most 1.05)\n", median(ratios));
  return 0;
}
