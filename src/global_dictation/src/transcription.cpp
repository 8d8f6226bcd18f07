/*
 * Turns one session's audio into text with whisper.cpp and types it into the focused application.
 * The model context is loaded on first need and kept in the dictation, while each transcription
 * gets a fresh decoding state. One mutex covers loading, decoding and typing, so a second session
 * waits until the first has typed its text. Each step that fails ends the call with its own error
 * text, and nothing is typed.
 */
#include "global_dictation/transcription.hpp"

#include <whisper.h>

#include <memory>
#include <string>
#include <vector>

#include "dictation_audio/transcript.hpp"
#include "global_dictation/models.hpp"
#include "platform_lookup.hpp"
#include "whisper_texts.hpp"

namespace scrivan::global_dictation {
namespace {

struct StateFree {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};
using DecodingState = std::unique_ptr<whisper_state, StateFree>;

framework::Result<ModelContext> load_model(const std::filesystem::path& path) {
  const std::string text = path.string();
  // The path is passed on as a C string, which would end at an embedded null byte and name a
  // different file.
  if (auto fault = null_byte_failure_text(text)) {
    return std::unexpected("whisper load failed: " + *fault);
  }
  // Loaded without a decoding state, since transcribe creates one for each call.
  whisper_context* loaded =
      whisper_init_from_file_with_params_no_state(text.c_str(), dictation_context_params());
  if (!loaded) {
    return std::unexpected("whisper load failed: " + std::string(no_context_text));
  }
  return ModelContext(loaded, whisper_free);
}

// Copies the texts out of the state, so they stay valid after it is freed. One missing or badly
// encoded segment fails the whole transcription.
framework::Result<std::vector<std::string>> segment_texts(whisper_state* state) {
  const int count = whisper_full_n_segments_from_state(state);
  std::vector<std::string> texts;
  // A negative count cast to size_t would become a huge reservation, so it is treated as 0.
  texts.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int segment = 0; segment < count; ++segment) {
    const char* text = whisper_full_get_segment_text_from_state(state, segment);
    if (!text) {
      return std::unexpected("whisper segment text failed: " + std::string(null_segment_text));
    }
    if (auto fault = utf8_failure_text(text)) {
      return std::unexpected("whisper segment text failed: " + *fault);
    }
    texts.emplace_back(text);
  }
  return texts;
}

// Steps from the decoding state to the cleaned text; the state is released on return.
framework::Result<std::string> transcribe(whisper_context* context,
                                          const dictation_audio::Audio16kMono& audio) {
  const DecodingState state(whisper_init_state(context));
  if (!state) {
    return std::unexpected("whisper state failed: " + std::string(no_context_text));
  }
  const whisper_full_params params = dictation_full_params();
  const int code = whisper_full_with_state(context, state.get(), params, audio.samples.data(),
                                           static_cast<int>(audio.samples.size()));
  if (code != 0) {
    return std::unexpected("whisper full failed: " + full_failure_text(code));
  }
  auto texts = segment_texts(state.get());
  if (!texts) {
    return std::unexpected(std::move(texts.error()));
  }
  // An empty result means that cleaning left nothing to type.
  auto cleaned = dictation_audio::clean_transcript(*texts);
  if (!cleaned) {
    return std::unexpected(std::string("no speech detected"));
  }
  // Both conditions are needed: the same text from audio that is not quiet is kept and typed.
  if (audio.is_quiet() && dictation_audio::is_degenerate_hallucination(*cleaned)) {
    return std::unexpected(std::string("no speech detected"));
  }
  return std::move(*cleaned);
}

framework::Result<void> type_into_focused_application(const framework::ApplicationHandle& app,
                                                      const std::string& text) {
  auto synthesizer = dictation_platform(app).create_keyboard_synthesizer();
  if (!synthesizer) {
    return std::unexpected("input system unavailable: " + synthesizer.error());
  }
  if (auto typed = (*synthesizer)->type_text(text); !typed) {
    return std::unexpected("text injection failed: " + typed.error());
  }
  return {};
}

}  // namespace

// Sets the listed fields explicitly on top of the library's defaults, so decoding stays on the CPU
// whatever those defaults are.
whisper_context_params dictation_context_params() {
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = false;
  params.gpu_device = 0;
  params.dtw_token_timestamps = false;
  params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  params.dtw_n_top = -1;
  params.dtw_aheads = whisper_aheads{0, nullptr};
  // 128 * 1024 * 1024 is 134217728 bytes and fits in an int; with dtw_token_timestamps off, the
  // DTW fields ask for no work.
  params.dtw_mem_size = 128 * 1024 * 1024;
  return params;
}

whisper_full_params dictation_full_params() {
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.n_threads = 1;
  params.translate = false;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.suppress_nst = true;
  // The structure keeps only the pointer; a string literal outlives each copy of the parameters.
  params.language = "en";
  return params;
}

framework::Result<void> transcribe_and_inject(const framework::ApplicationHandle& app,
                                              Dictation& dictation,
                                              const dictation_audio::Audio16kMono& audio) {
  // Looked up on each call, even when the context is already loaded, so dictation fails once no
  // model file is left on disk.
  const auto path = resolve_model_path(app);
  if (!path) {
    return std::unexpected(path.error());
  }
  // Held to the end, typing included, so transcriptions of overlapping sessions never mix.
  std::lock_guard lock(dictation.model_context_mutex);
  // A loaded context is reused without comparing paths, so a model downloaded later does not
  // replace it. After a failed load the context stays empty and the next session tries again.
  if (!dictation.model_context) {
    auto loaded = load_model(*path);
    if (!loaded) {
      return std::unexpected(std::move(loaded.error()));
    }
    dictation.model_context = std::move(*loaded);
  }
  // Comes after loading, so even a silent first session loads the model, and a load failure is
  // reported ahead of "no speech detected".
  if (audio.is_silence()) {
    return std::unexpected(std::string("no speech detected"));
  }
  auto text = transcribe(dictation.model_context.get(), audio);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  return type_into_focused_application(app, *text);
}

}  // namespace scrivan::global_dictation
