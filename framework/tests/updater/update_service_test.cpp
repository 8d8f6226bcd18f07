/*
 * Runs the update check and the package download against a transport held in memory, with real
 * signatures and real files in a temporary folder. A test first stores a manifest answer, then
 * check_for_update reads it and yields an update, and download_update fetches the package named
 * there, verifies it and hands back an owner of the file. The fixture ties these together: its key
 * signs packages and its public half sits in the settings. Answers must be stored before the call
 * that needs them, since an unknown URL counts as a transport failure.
 */
#include "facilities/update_service.hpp"

#include <gtest/gtest.h>

#include <map>

#include "update_fixtures.hpp"

namespace scrivan::framework::detail {
namespace {

namespace fs = std::filesystem;

// Answers by URL: a status, a body given in pieces, and optionally a failure after some of it.
struct FakeAnswer {
  // The answers map needs this: operator[] builds an empty answer before the test assigns one.
  FakeAnswer() = default;
  FakeAnswer(long status_code, std::vector<std::string> body,
             std::optional<std::string> failure = std::nullopt)
      : status(status_code), pieces(std::move(body)), failure_after(std::move(failure)) {}
  long status = 200;
  // Each piece becomes one on_body call, which lets a test decide how the data arrives.
  std::vector<std::string> pieces;
  std::optional<std::string> failure_after;  // a transport error once the pieces are sent
};

// Stands in for the network and keeps a log of what was asked. Callbacks run synchronously inside
// get, so a test can inspect the results as soon as the call returns.
class FakeTransport : public UpdateTransport {
 public:
  // Keyed by the full URL after the endpoint fields are filled in, query included.
  std::map<std::string, FakeAnswer> answers;
  // In order of arrival and kept across calls, so a test that counts requests after an earlier
  // check has to clear it first.
  std::vector<UpdateRequest> requests;

  Result<void> get(
      const UpdateRequest& request, const std::function<Result<void>(const ResponseHead&)>& on_head,
      const std::function<Result<void>(std::span<const std::uint8_t>)>& on_body) override {
    // Logged before the lookup, so requests to unknown hosts are counted as well.
    requests.push_back(request);
    const auto found = answers.find(request.url);
    if (found == answers.end())
      return std::unexpected(std::string("Could not resolve host"));
    const auto& answer = found->second;
    // The announced length is what the pieces add up to. A truncated answer therefore announces
    // its short length, and the break shows only through failure_after.
    std::uint64_t length = 0;
    for (const auto& piece : answer.pieces)
      length += piece.size();
    ResponseHead head{answer.status, length};
    // A refusal of the head ends the request before any body is sent, and its error goes back to
    // the caller unchanged.
    if (auto accepted = on_head(head); !accepted)
      return accepted;
    for (const auto& piece : answer.pieces) {
      const auto bytes = testing::bytes_of(piece);
      // An error from the receiver stops the remaining pieces.
      if (auto taken = on_body(bytes); !taken)
        return taken;
    }
    // Coming last, the failure reaches a receiver that may already have stored part of the body,
    // which is the state the clean-up has to handle.
    if (answer.failure_after)
      return std::unexpected(*answer.failure_after);
    return {};
  }
};

config::SemanticVersion version(std::string_view text) {
  return *config::parse_semantic_version(text);
}

// The date carries a +01:00 offset so that the metadata test can see it converted. The one
// platform entry matches the arch set in the fixture.
std::string manifest_text(std::string_view offered, std::string_view signature,
                          std::string_view url = "https://h/package.tar.gz") {
  return Json{{"version", offered},
              {"notes", "Notes"},
              {"pub_date", "2026-12-20T10:00:00+01:00"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

// Each test gets its own key, folder and transport, so answers and files do not carry over.
class UpdateServiceTest : public ::testing::Test {
 protected:
  UpdateServiceTest() : key_(testing::TestKey::generate()) {
    settings_.endpoints = {"https://h/latest.json?from={{current_version}}"};
    // Only packages signed with key_ can verify; tests pass another signer to serve_manifest to
    // get a mismatch.
    settings_.key = *decode_public_key(key_.public_key_base64());
    settings_.current_version = version("1.0.0-rc.6");
    settings_.target.arch = "x86_64";
    // The folder is only named here, not created, so a test that never downloads may find it
    // missing.
    settings_.download_folder = folder_.path() / "updates";
  }

  // Signs exactly package_bytes but does not serve them. The package answer is stored separately,
  // which lets a test serve different bytes under this signature.
  void serve_manifest(std::string_view offered, std::string_view package_bytes,
                      const testing::TestKey& signer) {
    const auto signature = testing::to_base64(signer.sign(testing::bytes_of(package_bytes)));
    // This is the fixture's endpoint with the current version filled in; a change to either must
    // be repeated here or the manifest is not found.
    transport_.answers["https://h/latest.json?from=1.0.0-rc.6"] = {
        200, {manifest_text(offered, signature)}};
  }

  // For tests that need an offer as their starting point. The outer layer tells whether the check
  // worked, the inner one whether there is an update.
  AvailableUpdate checked_update() {
    auto update = check_for_update(settings_, {}, transport_);
    EXPECT_TRUE(update.has_value()) << update.error();
    EXPECT_TRUE(update->has_value());
    return **update;
  }

  std::vector<std::string> download_folder_entries() const {
    std::vector<std::string> names;
    // With the error code, a missing folder gives an empty list instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(settings_.download_folder, error))
      names.push_back(entry.path().filename().string());
    return names;
  }

  testing::TemporaryFolder folder_;
  testing::TestKey key_;
  UpdaterSettings settings_;
  FakeTransport transport_;
};

TEST_F(UpdateServiceTest, NewerVersionIsOfferedWithItsMetadata) {
  serve_manifest("1.0.0", "package", key_);
  const auto update = checked_update();
  const auto& request = transport_.requests.at(0);
  // The default header when the page passes none.
  EXPECT_EQ(request.headers, (HttpHeaders{{"Accept", "application/json"}}));
  EXPECT_EQ(update.package.url, "https://h/package.tar.gz");
  // The resource id is passed in by the caller and copied to the metadata as `rid`.
  const auto metadata = update_metadata(update, 7);
  EXPECT_EQ(metadata["rid"], 7);
  EXPECT_EQ(metadata["available"], true);
  EXPECT_EQ(metadata["currentVersion"], "1.0.0-rc.6");
  EXPECT_EQ(metadata["version"], "1.0.0");
  // 10:00 at +01:00 is 09:00 UTC.
  EXPECT_EQ(metadata["date"], "2026-12-20T09:00:00Z");
  EXPECT_EQ(metadata["body"], "Notes");
  // rawJson must match the served manifest, so its date still has the original offset while `date`
  // is normalised.
  EXPECT_EQ(metadata["rawJson"], Json::parse(manifest_text("1.0.0", update.package.signature)));
}

TEST_F(UpdateServiceTest, SameOrOlderVersionsAndNoContentAreNoUpdate) {
  // The same version, an older pre-release and an older release: each is a successful check with
  // an empty result, not an error.
  for (const auto* offered : {"1.0.0-rc.6", "1.0.0-rc.5", "0.9.0"}) {
    SCOPED_TRACE(offered);
    serve_manifest(offered, "package", key_);
    auto update = check_for_update(settings_, {}, transport_);
    ASSERT_TRUE(update.has_value()) << update.error();
    EXPECT_FALSE(update->has_value());
  }
  // Status 204 means no update, and the missing body is not treated as a broken manifest.
  transport_.answers["https://h/latest.json?from=1.0.0-rc.6"] = {204, {}};
  auto no_content = check_for_update(settings_, {}, transport_);
  ASSERT_TRUE(no_content.has_value());
  EXPECT_FALSE(no_content->has_value());
  // Downgrades are offered when the page allows them.
  serve_manifest("0.9.0", "package", key_);
  CheckOptions downgrades;
  // The 0.9.0 manifest gave no update in the loop above, so the option alone makes the difference.
  downgrades.allow_downgrades = true;
  auto downgrade = check_for_update(settings_, downgrades, transport_);
  ASSERT_TRUE(downgrade.has_value());
  EXPECT_TRUE(downgrade->has_value());
}

TEST_F(UpdateServiceTest, UnusableEndpointsAreSkippedAndAllFailingIsAnError) {
  // One kind of failure each: a has an error status, b is not JSON, c has no usable version, d
  // breaks off during the body, and e has no answer and so does not resolve.
  settings_.endpoints = {"https://a/m.json", "https://b/m.json", "https://c/m.json",
                         "https://d/m.json", "https://e/m.json"};
  transport_.answers["https://a/m.json"] = {500, {"oops"}};
  transport_.answers["https://b/m.json"] = {200, {"{not json"}};
  transport_.answers["https://c/m.json"] = {200, {R"({"version": "x"})"}};
  transport_.answers["https://d/m.json"] = {200, {"{"}, std::string("Operation timed out")};
  auto failed = check_for_update(settings_, {}, transport_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Could not fetch a valid release JSON from the remote");
  // One request per endpoint: no failure ends the search early, and none is retried.
  EXPECT_EQ(transport_.requests.size(), 5u);

  // The first four still fail, so finding 2.0.0 proves the search reaches the last one. The
  // signature did not come from a key; checking does not verify it, downloading does.
  transport_.answers["https://e/m.json"] = {200, {manifest_text("2.0.0", "c2ln")}};
  auto found = check_for_update(settings_, {}, transport_);
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->release.version, version("2.0.0"));
}

TEST_F(UpdateServiceTest, MissingPlatformAndPageOptionsReachTheRequest) {
  serve_manifest("2.0.0", "package", key_);
  CheckOptions options;
  // Header names are compared without regard to case: the lower-case accept here keeps the default
  // Accept from being added.
  options.headers = {{"Authorization", "Bearer t"}, {"accept", "text/json"}};
  options.timeout = std::chrono::milliseconds(1500);
  options.proxy = "http://proxy:3128";
  // Overrides the platform key from the settings. The endpoint has no `{{target}}`, so the
  // manifest is still found and only the lookup in it fails.
  options.target = "linux-arm64";
  auto missing = check_for_update(settings_, options, transport_);
  // A valid manifest without the platform is an error of its own, not "no update" and not the
  // general fetch error.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "the platform `linux-arm64` was not found on the response `platforms` object");
  const auto& request = transport_.requests.back();
  EXPECT_EQ(request.headers, options.headers);  // the page's own Accept replaces the default
  EXPECT_EQ(request.timeout, std::chrono::milliseconds(1500));
  EXPECT_EQ(request.proxy, "http://proxy:3128");
}

TEST_F(UpdateServiceTest, DownloadReportsProgressAndKeepsTheVerifiedPackage) {
  // Pieces are reported together once they reach 256 KiB; the rest when the body ends.
  const std::vector<std::string> pieces = {std::string(200 * 1024, 'a'),
                                           std::string(100 * 1024, 'b'), "last"};
  const std::string whole = pieces[0] + pieces[1] + pieces[2];
  serve_manifest("1.0.0", whole, key_);
  const auto update = checked_update();
  transport_.answers["https://h/package.tar.gz"] = {200, pieces};
  std::vector<std::string> events;
  DownloadProgress progress{
      [&](std::optional<std::uint64_t> length) {
        events.push_back("started " + (length ? std::to_string(*length) : "?"));
      },
      [&](std::size_t length) { events.push_back("chunk " + std::to_string(length)); },
      [&] { events.push_back("finished"); }};
  DownloadOptions options;
  // Page headers are added after the default Accept for packages.
  options.headers = {{"X-Extra", "1"}};
  auto package = download_update(settings_, update, options, progress, transport_);
  ASSERT_TRUE(package.has_value()) << package.error();
  EXPECT_EQ(events, (std::vector<std::string>{"started " + std::to_string(whole.size()),
                                              "chunk " + std::to_string(300 * 1024), "chunk 4",
                                              "finished"}));
  EXPECT_EQ(testing::read_file((*package)->file()), whole);
  EXPECT_EQ((*package)->file().parent_path(), settings_.download_folder);
  EXPECT_EQ(transport_.requests.back().headers,
            (HttpHeaders{{"Accept", "application/octet-stream"}, {"X-Extra", "1"}}));
  // The path is copied first because the owner is gone after the reset. Releasing the owner
  // deletes the file, so a caller must hold it until the package has been used.
  const auto file = (*package)->file();
  package->reset();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(UpdateServiceTest, RefusedDownloadsLeaveNoFile) {
  const auto other = testing::TestKey::generate();
  // `signer` makes the manifest's signature, `answer` is what the package URL returns, and `error`
  // is the beginning of the expected text.
  struct Case {
    const char* name;
    const testing::TestKey* signer;
    FakeAnswer answer;
    const char* error;
  };
  // The signature always covers "the package", 11 bytes. The first case changes one letter and
  // keeps the length, so only the signature can catch it; the truncated case sends 8 bytes, which
  // leaves the 3 its error mentions.
  const Case cases[] = {
      {"one byte changed",
       &key_,
       {200, {"the packagE"}},
       "the package's signature does not verify"},
      {"another key", &other, {200, {"the package"}}, "the package was signed with another key"},
      {"truncated",
       &key_,
       {200, {"the pack"}, std::string("transfer closed with 3 bytes remaining to read")},
       "transfer closed with 3 bytes remaining to read"},
      {"not found", &key_, {404, {"no"}}, "Download request failed with status: 404"},
      {"hanging",
       &key_,
       {200, {}, std::string("Operation timed out after 2000 milliseconds")},
       "Operation timed out after 2000 milliseconds"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    serve_manifest("1.0.0", "the package", *item.signer);
    const auto update = checked_update();
    transport_.answers["https://h/package.tar.gz"] = item.answer;
    bool finished = false;
    DownloadProgress progress;
    // The other callbacks stay empty, which download_update has to accept.
    progress.finished = [&] { finished = true; };
    auto refused = download_update(settings_, update, {}, progress, transport_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with(item.error)) << refused.error();
    // This holds even where all bytes arrived and only the signature failed, so `finished` means a
    // verified package and not just a completed transfer.
    EXPECT_FALSE(finished);
    // A refused download must remove what it had already written.
    EXPECT_EQ(download_folder_entries(), std::vector<std::string>{});
  }
}

TEST_F(UpdateServiceTest, MissingOrMalformedSignatureIsRefusedBeforeFetching) {
  for (const auto* signature : {"", "bm90IGEgc2lnbmF0dXJl", "%%"}) {
    SCOPED_TRACE(signature);
    transport_.answers["https://h/latest.json?from=1.0.0-rc.6"] = {
        200, {manifest_text("1.0.0", signature)}};
    // The check still offers the update: a malformed signature is noticed only when the download
    // starts.
    const auto update = checked_update();
    // Drops the manifest request, so an empty log below proves that the package was never asked
    // for.
    transport_.requests.clear();
    auto refused = download_update(settings_, update, {}, {}, transport_);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("the update signature is not a minisign signature"))
        << refused.error();
    EXPECT_TRUE(transport_.requests.empty());
  }
}

}  // namespace
}  // namespace scrivan::framework::detail
