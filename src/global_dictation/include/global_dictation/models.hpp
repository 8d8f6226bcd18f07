// Speech-model files: where the model is found, and its download on the page's request.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"
#include "global_dictation/dictation.hpp"

namespace scrivan::global_dictation {

inline constexpr std::string_view model_folder_name = "whisper-models";
inline constexpr std::string_view small_model_name = "ggml-small.bin";
inline constexpr std::string_view base_model_name = "ggml-base.bin";
inline constexpr std::string_view bundled_model_path = "models/ggml-base.bin";
inline constexpr std::string_view no_model_text =
    "no whisper model present (expected ggml-small.bin or ggml-base.bin under whisper-models, or "
    "a bundled models/ggml-base.bin)";

// "https://<model host>/<owner>/whisper.cpp/resolve/main/<file>".
std::string model_url(std::string_view file_name);

// The small model, then the base model of the model folder, then the bundled base model.
framework::Result<std::filesystem::path> resolve_model_path(
    const framework::ApplicationHandle& app);

// Downloads the small model, else the base model, through a ".part" file. Download thread.
framework::Result<void> download_model(const framework::ApplicationHandle& app);

// "global_dictation_model_status": "downloading", "ready", "missing" or "failed".
std::string_view global_dictation_model_status(const framework::ApplicationHandle& app,
                                               Dictation& dictation);
// "global_dictation_download_model": always true; a download runs on its own thread unless a
// model is found or a download runs already.
bool global_dictation_download_model(const framework::ApplicationHandle& app,
                                     std::shared_ptr<Dictation> dictation);

}  // namespace scrivan::global_dictation
