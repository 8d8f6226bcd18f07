/*
 * Checks how the model file is found on disk, downloaded when absent, and reported as a status.
 * Each test builds an application with a fresh data folder, arranges files or routes first, and
 * then issues commands inside run, where the UI thread's posted work can be processed. Downloads
 * go through a replaced request hook that redirects the real URL to a local server and records the
 * file name. The outcome is read from three places that must agree: the shared model state, the
 * files left in the model folder, and the application's lines on standard error.
 */
#include "global_dictation/models.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "dictation_fakes.hpp"
#include "framework/testing/local_http_server.hpp"
#include "model_request.hpp"

namespace scrivan::global_dictation {
namespace {

using framework::testing::LocalHttpServer;
using testing::DictationApplication;

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  // Binary mode keeps the bytes unchanged, so the result can be compared exactly with the pattern
  // the server sent.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ModelUrls, NameTheOwnerThenTheFile) {
  EXPECT_EQ(model_url("ggml-small.bin"),
            "https://" + std::string(config::build_values::model_host) + "/" +
                config::build_values::model_owner + "/whisper.cpp/resolve/main/ggml-small.bin");
}

struct LookupCase {
  const char* name;
  std::vector<std::string> files;
  // The file name expected to win, or nothing when the lookup must fail with no_model_text.
  std::optional<std::string> found;
};

class ModelLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ModelLookup, PrefersTheSmallModelThenTheBaseModel) {
  DictationApplication dictation;
  fs::create_directories(dictation.model_folder());
  for (const auto& file : GetParam().files) {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the lookup runs.
    std::ofstream(dictation.model_folder() / file) << "model";
  }
  dictation.run([&](const framework::ApplicationHandle& app) {
    const auto path = resolve_model_path(app);
    if (GetParam().found) {
      // A failed ASSERT leaves only the lambda, but that is enough to keep the next line from
      // dereferencing a missing path.
      ASSERT_TRUE(path.has_value()) << path.error();
      EXPECT_EQ(*path, dictation.model_folder() / *GetParam().found);
    } else {
      ASSERT_FALSE(path.has_value());
      EXPECT_EQ(path.error(), no_model_text);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelLookup,
    ::testing::Values(
        LookupCase{"Both", {"ggml-small.bin", "ggml-base.bin"}, "ggml-small.bin"},
        LookupCase{"BaseOnly", {"ggml-base.bin"}, "ggml-base.bin"},
        LookupCase{"SmallOnly", {"ggml-small.bin"}, "ggml-small.bin"},
        LookupCase{"OnlyPartFiles", {"ggml-small.bin.part", "ggml-base.bin.part"}, std::nullopt},
        LookupCase{"None", {}, std::nullopt}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(ModelLookup, AFolderNamedLikeAModelIsNoModel) {
  DictationApplication dictation;
  // The folder takes the preferred name, so a lookup that tested only for existence would return
  // it instead of the base model's regular file.
  fs::create_directories(dictation.model_folder() / "ggml-small.bin");
  std::ofstream(dictation.model_folder() / "ggml-base.bin") << "model";
  dictation.run([&](const framework::ApplicationHandle& app) {
    EXPECT_EQ(resolve_model_path(app).value(), dictation.model_folder() / "ggml-base.bin");
  });
}

// Model downloads against a local server: each model file name is sent to a path of the server
// (or to a port where nothing listens).
struct DownloadDictation : DictationApplication {
  LocalHttpServer server;
  // Guards routes and requested while the request hook uses them.
  std::mutex mutex;
  std::map<std::string, std::string> routes;  // file name -> server path or full URL
  std::vector<std::string> requested;

  DownloadDictation() {
    // Stands in for the real request. It takes the file name after the last slash, checks that the
    // full URL is the one model_url builds, and then sends the request to the routed target. With
    // the route "/status/404", a request for ggml-small.bin goes to that path on the local server.
    platform->model_request = [this](const std::string& url) {
      const std::string file = url.substr(url.rfind('/') + 1);
      EXPECT_EQ(url, model_url(file));
      std::string target;
      {
        std::lock_guard lock(mutex);
        requested.push_back(file);
        // A file without a route makes at() throw, so a test must route each file it expects to be
        // requested.
        target = routes.at(file);
      }
      // The lock is released before sending, so a slow answer does not hold it. A target that
      // starts with "http" is used as it stands; anything else is taken as a path on the local
      // server.
      return send_model_request(target.starts_with("http") ? target : server.url(target));
    };
  }

  // Starts a download and processes posted UI work until the state leaves Downloading, whether it
  // ended in success or failure. Call it inside run, and check the resulting kind separately. The
  // state is read under its mutex because the download may change it meanwhile.
  void download_and_wait(const framework::ApplicationHandle& app) {
    EXPECT_TRUE(global_dictation_download_model(app, dictation));
    EXPECT_TRUE(wait_until([&] {
      std::lock_guard lock(dictation->model_state_mutex);
      return dictation->model_state.kind != ModelState::Kind::Downloading;
    }));
  }
  bool part_files_left() const {
    return fs::exists(model_folder() / "ggml-small.bin.part") ||
           fs::exists(model_folder() / "ggml-base.bin.part");
  }
};

TEST(ModelDownload, ANotFoundSmallModelFallsBackToTheBaseModel) {
  DownloadDictation dictation;
  dictation.routes = {{"ggml-small.bin", "/status/404"}, {"ggml-base.bin", "/large/300000"}};
  std::vector<std::string> statuses;
  ::testing::internal::CaptureStderr();
  dictation.run([&](const framework::ApplicationHandle& app) {
    statuses.emplace_back(global_dictation_model_status(app, *dictation.dictation));
    dictation.download_and_wait(app);
    statuses.emplace_back(global_dictation_model_status(app, *dictation.dictation));
  });
  // A 404 for the small model is an expected step towards the base model, so it must leave no line
  // in the log.
  EXPECT_EQ(testing::dictation_lines(::testing::internal::GetCapturedStderr()), "");
  EXPECT_EQ(statuses, (std::vector<std::string>{"missing", "ready"}));
  EXPECT_EQ(dictation.dictation->model_state.kind, ModelState::Kind::Ready);
  EXPECT_FALSE(fs::exists(dictation.model_folder() / "ggml-small.bin"));
  EXPECT_EQ(read_file(dictation.model_folder() / "ggml-base.bin"),
            framework::testing::pattern(300000));
  EXPECT_FALSE(dictation.part_files_left());
}

TEST(ModelDownload, TwoRefusedRequestsEndInFailed) {
  DownloadDictation dictation;
  // A full URL bypasses the local server, so the connection itself is refused and no HTTP status
  // comes back.
  const std::string nothing_listens = "http://127.0.0.1:9/model";
  dictation.routes = {{"ggml-small.bin", nothing_listens}, {"ggml-base.bin", nothing_listens}};
  std::string status;
  ::testing::internal::CaptureStderr();
  dictation.run([&](const framework::ApplicationHandle& app) {
    dictation.download_and_wait(app);
    status = global_dictation_model_status(app, *dictation.dictation);
  });
  const auto diagnostics = testing::dictation_lines(::testing::internal::GetCapturedStderr());
  std::istringstream lines(diagnostics);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) {
    all.push_back(line);
  }
  // One line for each refused request, small and then base, plus one for the download as a whole.
  ASSERT_EQ(all.size(), 3u) << diagnostics;
  EXPECT_TRUE(all[0].starts_with("Global dictation model download request failed: ")) << all[0];
  EXPECT_TRUE(all[1].starts_with("Global dictation model download request failed: ")) << all[1];
  EXPECT_EQ(all[2],
            "Global dictation model download failed: model download failed (both small "
            "and base)");
  EXPECT_EQ(status, "failed");
  EXPECT_EQ(dictation.dictation->model_state,
            (ModelState{ModelState::Kind::Failed, "model download failed (both small and base)"}));
}

TEST(ModelDownload, ABodyCutHalfWayRemovesThePartFileAndTriesNoOtherModel) {
  DownloadDictation dictation;
  // The base route would succeed if it were tried, ending in Ready with a 10-byte file. That makes
  // a wrong fallback after a broken body visible in the state as well as in the request list.
  dictation.routes = {{"ggml-small.bin", "/cut"}, {"ggml-base.bin", "/large/10"}};
  ::testing::internal::CaptureStderr();
  dictation.run([&](const framework::ApplicationHandle& app) { dictation.download_and_wait(app); });
  const auto diagnostics = testing::dictation_lines(::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(diagnostics.starts_with(
      "Global dictation model download failed: model download write failed: "))
      << diagnostics;
  EXPECT_EQ(dictation.dictation->model_state.kind, ModelState::Kind::Failed);
  EXPECT_TRUE(
      dictation.dictation->model_state.failure.starts_with("model download write failed: "));
  EXPECT_EQ(dictation.requested, std::vector<std::string>{"ggml-small.bin"});
  EXPECT_FALSE(dictation.part_files_left());
  EXPECT_FALSE(fs::exists(dictation.model_folder() / "ggml-small.bin"));
}

TEST(ModelDownload, ALeftoverPartFileIsTruncatedAndRewritten) {
  DownloadDictation dictation;
  fs::create_directories(dictation.model_folder());
  // The leftover is much longer than the new body of 1000 bytes. Without truncation, 499000 old
  // bytes would remain behind the new ones and the comparison below would fail.
  std::ofstream(dictation.model_folder() / "ggml-small.bin.part") << std::string(500000, 'x');
  dictation.routes = {{"ggml-small.bin", "/large/1000"}};
  dictation.run([&](const framework::ApplicationHandle& app) { dictation.download_and_wait(app); });
  EXPECT_EQ(dictation.dictation->model_state.kind, ModelState::Kind::Ready);
  EXPECT_EQ(read_file(dictation.model_folder() / "ggml-small.bin"),
            framework::testing::pattern(1000));
  EXPECT_FALSE(dictation.part_files_left());
}

TEST(ModelDownload, ASecondCommandWhileOneRunsChangesNothing) {
  DownloadDictation dictation;
  dictation.routes = {{"ggml-small.bin", "/trickle/5"}};
  std::vector<std::string> statuses;
  dictation.run([&](const framework::ApplicationHandle& app) {
    EXPECT_TRUE(global_dictation_download_model(app, dictation.dictation));
    statuses.emplace_back(global_dictation_model_status(app, *dictation.dictation));
    EXPECT_TRUE(global_dictation_download_model(app, dictation.dictation));
    // This issues a third command before it waits, so two repeated commands meet the first
    // download. The single entry in requested shows that neither started another.
    dictation.download_and_wait(app);
    statuses.emplace_back(global_dictation_model_status(app, *dictation.dictation));
  });
  EXPECT_EQ(statuses, (std::vector<std::string>{"downloading", "ready"}));
  EXPECT_EQ(dictation.requested, std::vector<std::string>{"ggml-small.bin"});
  EXPECT_EQ(fs::file_size(dictation.model_folder() / "ggml-small.bin"), 5000u);
}

TEST(ModelDownload, AModelPresentIsReadyWithoutAnyRequest) {
  DownloadDictation dictation;
  fs::create_directories(dictation.model_folder());
  std::ofstream(dictation.model_folder() / "ggml-base.bin") << "model";
  // A stale failure is planted so that the Ready state with an empty failure text proves the
  // command overwrote it, even though nothing was downloaded.
  dictation.dictation->model_state = {ModelState::Kind::Failed, "earlier"};
  dictation.run([&](const framework::ApplicationHandle& app) {
    EXPECT_TRUE(global_dictation_download_model(app, dictation.dictation));
  });
  EXPECT_EQ(dictation.dictation->model_state, (ModelState{ModelState::Kind::Ready, {}}));
  EXPECT_TRUE(dictation.requested.empty());
}

TEST(ModelStatus, AnswersDownloadingWithoutLookingAtTheDisk) {
  DictationApplication dictation;
  fs::create_directories(dictation.model_folder());
  std::ofstream(dictation.model_folder() / "ggml-base.bin") << "model";
  // With the base model on disk, a lookup would answer "ready". Only the planted state can lead to
  // "downloading", and asking for the status must not change that state.
  dictation.dictation->model_state = {ModelState::Kind::Downloading, {}};
  std::string status;
  dictation.run([&](const framework::ApplicationHandle& app) {
    status = global_dictation_model_status(app, *dictation.dictation);
  });
  EXPECT_EQ(status, "downloading");
  EXPECT_EQ(dictation.dictation->model_state.kind, ModelState::Kind::Downloading);
}

}  // namespace
}  // namespace scrivan::global_dictation
