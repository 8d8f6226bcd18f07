// Audio files dropped on the main window: staged as private copies the page may read, removed on
// the page's request, and swept at start-up once they are more than 30 days old.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::shell {

// The folder in the application data folder that holds the staged copies, directly.
inline constexpr std::string_view staging_folder_name = "dropped-audio";
inline constexpr std::string_view files_dropped_event = "dictation-files-dropped";
inline constexpr std::string_view refused_staged_path_text =
    "refused: not a staged dropped-audio path";

// Numbers the staged copies of this run: 0, 1, 2, ...; a number is used up even when its copy
// then fails.
extern std::atomic<std::uint64_t> DROP_STAGING_SEQ;

// Nanoseconds since the Unix epoch as an unsigned 128-bit number.
__extension__ typedef unsigned __int128 EpochNanoseconds;

// Makes one staged copy readable to the page.
using GrantPageFile = std::function<framework::Result<void>(const std::filesystem::path&)>;

// The main window's drop handler calls this with the dropped paths (UI thread). Copies the audio
// files among them into the staging folder, grants each copy to the page and sends
// "dictation-files-dropped" with the staged paths, also when there are none. Never fails;
// problems are reported on standard error.
void stage_dropped_audio(const framework::ApplicationHandle& app,
                         const std::vector<std::filesystem::path>& dropped);

// Stages the accepted files into staging_folder and returns the texts of the copies the grant
// made readable, in drop order. Reports its failures on standard error.
std::vector<std::string> stage_and_collect_grantable(
    const std::vector<std::filesystem::path>& dropped, const std::filesystem::path& staging_folder,
    const GrantPageFile& grant);

// The extension of the path's last component as written ("a.tar.webm" -> "webm"); none for a
// component without a dot or whose only dot leads it; empty for one ending in a dot.
std::optional<std::string> dropped_extension(const std::filesystem::path& path);
// "webm", "wav", "ogg", "mp3", "mp4" or "m4a", in any ASCII letter case.
bool is_accepted_audio_extension(std::string_view extension);
// "drop-{nanoseconds}-{sequence}.{extension}".
std::string staged_file_name(EpochNanoseconds nanoseconds_since_epoch, std::uint64_t sequence,
                             std::string_view extension);

// Body of the page command "remove_staged_drop": deletes the file only when it lies directly in
// the staging folder (after resolving every link, "." and ".."); otherwise the error is
// "refused: not a staged dropped-audio path". UI thread.
framework::Result<void> remove_staged_drop(const framework::ApplicationHandle& app,
                                           std::string_view path);

// remove_staged_drop with the staging folder given.
framework::Result<void> remove_staged_drop_from(const std::filesystem::path& staging_folder,
                                                std::string_view path);

// The last setup step: removes entries of the staging folder last modified more than 30 days
// ago. Fails only when the application data folder cannot be resolved.
framework::Result<void> sweep_stale_dropped_audio(const framework::ApplicationHandle& app);
// One step of a folder listing: an entry's path, or the error the listing reported in its place.
using ListedEntry = std::expected<std::filesystem::path, std::string>;
// Hands out the listing's steps in order, then nothing.
using FolderListing = std::function<std::optional<ListedEntry>()>;

// The sweep over the steps of a listing: an error step counts one error and the sweep goes on
// with the next step. Reports on standard error, the summary included.
void sweep_listing(const FolderListing& next_entry, std::chrono::system_clock::time_point now);

// The sweep of one folder, ages measured against `now`. Reports on standard error.
void sweep_staging_folder(const std::filesystem::path& staging_folder,
                          std::chrono::system_clock::time_point now);

}  // namespace scrivan::shell
