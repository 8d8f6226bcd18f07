// The updater's three steps, as plain functions over an HTTP transport: check the release
// manifest for a newer version, download its package with the signature checked, install it.
//
// Threads: any thread; each call blocks until it is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "configuration/semantic_version.hpp"
#include "facilities/minisign.hpp"
#include "facilities/update_manifest.hpp"
#include "framework/result.hpp"

namespace scrivan::framework::detail {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct UpdateRequest {
  std::string url;
  HttpHeaders headers;
  // The longest wait for the server (connecting, or between two pieces of the answer).
  std::chrono::milliseconds timeout{30'000};
  std::optional<std::string> proxy;
};

struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

// GET with the answer's head first and then its body in pieces. An error from either callback
// ends the transfer and is returned as is; transport failures are errors with their text.
class UpdateTransport {
 public:
  virtual ~UpdateTransport() = default;
  virtual Result<void> get(
      const UpdateRequest& request, const std::function<Result<void>(const ResponseHead&)>& on_head,
      const std::function<Result<void>(std::span<const std::uint8_t>)>& on_body) = 0;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  MinisignPublicKey key;
  config::SemanticVersion current_version;
  UpdateTarget target;
  std::filesystem::path download_folder;  // where packages are kept until installed
};

struct CheckOptions {
  HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

// An offered update, with what its download needs.
struct AvailableUpdate {
  config::SemanticVersion current_version;
  ReleaseManifest release;
  PackageLocation package;
  HttpHeaders headers;  // those of the check, sent again with the download
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
};

// Nothing when the manifest offers no update (or the server answers 204).
Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterSettings& settings,
                                                        const CheckOptions& options,
                                                        UpdateTransport& transport);

// A verified package on disk; the file goes with the object.
class DownloadedPackage {
 public:
  explicit DownloadedPackage(std::filesystem::path file) : file_(std::move(file)) {}
  DownloadedPackage(const DownloadedPackage&) = delete;
  DownloadedPackage& operator=(const DownloadedPackage&) = delete;
  ~DownloadedPackage();
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
  std::function<void()> finished;
};

struct DownloadOptions {
  HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;
};

// Streams the package to a temporary file in the download folder, checks its signature and
// only then keeps it. Any failure removes the file.
Result<std::unique_ptr<DownloadedPackage>> download_update(const UpdaterSettings& settings,
                                                           const AvailableUpdate& update,
                                                           const DownloadOptions& options,
                                                           const DownloadProgress& progress,
                                                           UpdateTransport& transport);

// Installs the verified package into the install layout of the running program; the new
// version starts next time.
Result<std::filesystem::path> install_update(const AvailableUpdate& update,
                                             const DownloadedPackage& package);

// The page-facing metadata of an offered update.
Json update_metadata(const AvailableUpdate& update, std::uint32_t rid);

}  // namespace scrivan::framework::detail
