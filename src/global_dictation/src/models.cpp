/*
 * Finds the speech model on disk and downloads one when asked. A download tries the small model
 * and then the base model, writing each to a ".part" file that gets its final name only once it is
 * complete, so the lookup never picks up a partial file. Progress is kept in the dictation's
 * model_state under its mutex: a request sets Downloading, and the download thread later stores
 * Ready or Failed.
 */
#include "global_dictation/models.hpp"

#include <cstdio>
#include <memory>
#include <system_error>

#include "configuration/build_values.hpp"
#include "framework/thread.hpp"
#include "platform_lookup.hpp"
#include "thread_stacks.hpp"

namespace scrivan::global_dictation {
namespace {

namespace fs = std::filesystem;

// A path that cannot be examined counts as no file, because the error code form returns false
// instead of throwing.
bool is_existing_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);  // follows symbolic links
}

void remove_ignoring_errors(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

void print_request_failure(std::string_view error) {
  const std::string line =
      "Global dictation model download request failed: " + std::string(error) + "\n";
  std::fputs(line.c_str(), stderr);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// What one model's attempt came to: done (either way), or on to the next model.
struct Attempt {
  // When true, result carries no outcome and the caller goes on to the next name.
  bool next_model = false;
  framework::Result<void> result;
};

Attempt next_model() {
  return {true, {}};
}

Attempt done(framework::Result<void> result) {
  return {false, std::move(result)};
}

// Each outcome here is final: a failed write of the small model ends the download without trying
// the base model.
Attempt write_body(ModelResponse& response, const fs::path& part, const fs::path& model) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(part.c_str(), "wb"));
  if (!file) {
    // The text is taken before the clean-up, which could overwrite errno.
    const std::string error = std::error_code(errno, std::generic_category()).message();
    remove_ignoring_errors(part);
    return done(std::unexpected("could not create model file: " + error));
  }
  auto copied = response.copy_body_to(file.get());
  // Closing writes out what is still buffered, so a full disk may show only here. release() hands
  // the file over, so FileCloser does not close it a second time.
  const bool closed = std::fclose(file.release()) == 0;
  // An earlier copy error is kept, being the first cause.
  if (copied && !closed) {
    copied = std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  if (!copied) {
    remove_ignoring_errors(part);
    return done(std::unexpected("model download write failed: " + copied.error()));
  }
  std::error_code renamed;
  // Both names lie in the same folder, so this is a plain rename and the model appears under its
  // final name with its whole content.
  fs::rename(part, model, renamed);
  if (renamed) {
    return done(std::unexpected("model finalise failed: " + renamed.message()));
  }
  return done({});
}

Attempt try_model(const DictationPlatform& platform, const fs::path& folder,
                  std::string_view name) {
  const fs::path model = folder / name;
  // A model already in place is a success without any request.
  if (is_existing_file(model)) {
    return done({});
  }
  const fs::path part = folder / (std::string(name) + ".part");
  auto response = platform.model_request(model_url(name));
  if (!response) {
    print_request_failure(response.error());
    remove_ignoring_errors(part);
    return next_model();
  }
  const long status = (*response)->status();
  // For example, a 404 for ggml-small.bin removes any leftover ggml-small.bin.part and moves on to
  // ggml-base.bin, while a 200 or 206 goes on to write_body.
  if (status < 200 || status > 299) {
    remove_ignoring_errors(part);
    return next_model();
  }
  return write_body(**response, part, model);
}

// The download runs without the lock, so status queries are answered "downloading" meanwhile; only
// the final state is stored under it.
void run_download(const framework::ApplicationHandle& app, Dictation& dictation) {
  auto result = download_model(app);
  if (!result) {
    const std::string line = "Global dictation model download failed: " + result.error() + "\n";
    std::fputs(line.c_str(), stderr);
  }
  std::lock_guard lock(dictation.model_state_mutex);
  dictation.model_state = result ? ModelState{ModelState::Kind::Ready, {}}
                                 : ModelState{ModelState::Kind::Failed, result.error()};
}

}  // namespace

std::string model_url(std::string_view file_name) {
  return "https://" + std::string(config::build_values::model_host) + "/" +
         config::build_values::model_owner + "/whisper.cpp/resolve/main/" + std::string(file_name);
}

// Looks at the disk on each call and keeps nothing, so a model added or removed while running is
// noticed. A missing data folder is an error at once, even if a bundled model exists.
framework::Result<fs::path> resolve_model_path(const framework::ApplicationHandle& app) {
  const auto data = framework::app_data_folder(app);
  if (!data) {
    return std::unexpected(data.error());
  }
  const fs::path folder = *data / model_folder_name;
  for (const auto name : {small_model_name, base_model_name}) {
    if (is_existing_file(folder / name)) {
      return folder / name;
    }
  }
  // Failure to get the resource folder is not reported by itself; it ends in the same
  // no_model_text.
  if (const auto resources = framework::resource_folder(app)) {
    if (is_existing_file(*resources / bundled_model_path)) {
      return *resources / bundled_model_path;
    }
  }
  return std::unexpected(std::string(no_model_text));
}

framework::Result<void> download_model(const framework::ApplicationHandle& app) {
  const auto data = framework::app_data_folder(app);
  if (!data) {
    return std::unexpected(data.error());
  }
  const fs::path folder = *data / model_folder_name;
  std::error_code created;
  fs::create_directories(folder, created);
  if (created) {
    return std::unexpected("could not create model dir: " + created.message());
  }
  const auto& platform = dictation_platform(app);
  // The order is the preference: base is asked for only if small brought no response or a status
  // outside 200 to 299.
  for (const auto name : {small_model_name, base_model_name}) {
    auto attempt = try_model(platform, folder, name);
    if (!attempt.next_model) {
      return std::move(attempt.result);
    }
  }
  return std::unexpected(std::string("model download failed (both small and base)"));
}

std::string_view global_dictation_model_status(const framework::ApplicationHandle& app,
                                               Dictation& dictation) {
  std::lock_guard lock(dictation.model_state_mutex);
  // Answered before the disk is searched, so a running download is never overwritten with Ready
  // here.
  if (dictation.model_state.kind == ModelState::Kind::Downloading) {
    return "downloading";
  }
  // A model found now also replaces an earlier Failed.
  if (resolve_model_path(app)) {
    dictation.model_state = {ModelState::Kind::Ready, {}};
    return "ready";
  }
  // A model found earlier and since removed: nothing is present, so the page hears "missing".
  if (dictation.model_state.kind == ModelState::Kind::Failed) {
    return "failed";
  }
  return "missing";
}

bool global_dictation_download_model(const framework::ApplicationHandle& app,
                                     std::shared_ptr<Dictation> dictation) {
  if (resolve_model_path(app)) {
    std::lock_guard lock(dictation->model_state_mutex);
    dictation->model_state = {ModelState::Kind::Ready, {}};
    return true;
  }
  std::lock_guard lock(dictation->model_state_mutex);
  // The check and the change to Downloading share one lock, so two requests at once cannot both
  // start a download.
  if (dictation->model_state.kind == ModelState::Kind::Downloading) {
    return true;
  }
  dictation->model_state = {ModelState::Kind::Downloading, {}};
  // The lock is still held, so even a download that fails at once stores its result after
  // Downloading was set. The thread's copy of the shared pointer keeps the dictation alive until
  // then.
  framework::spawn_thread([app, dictation] { run_download(app, *dictation); },
                          download_thread_stack_bytes);
  return true;
}

}  // namespace scrivan::global_dictation
