/*
 * Finds, fetches and installs an update over a transport supplied by the caller. A check asks the
 * endpoints in order and yields an AvailableUpdate, which carries the chosen package and the
 * request settings that the download reuses. The download streams into a PartialDownload, which
 * feeds the signature check while it writes and deletes its file unless finish succeeds. Ownership
 * of the kept file then passes to a DownloadedPackage, which must outlive the installation because
 * its destructor deletes the file.
 */
#include "facilities/update_service.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "facilities/file_descriptor.hpp"
#include "facilities/update_install.hpp"

namespace scrivan::framework::detail {
namespace {

namespace fs = std::filesystem;

// Used for a check that sets no timeout, and for a download when neither it nor its check set one.
constexpr std::chrono::milliseconds kDefaultTimeout{30'000};
// A manifest is a few hundred bytes; anything this long is not one.
constexpr std::size_t kManifestLimit = 1 << 20;
// Gathers the small pieces from the network into few large writes.
constexpr std::size_t kWriteBuffer = 1 << 20;
constexpr auto kStaleDownload = std::chrono::hours(24);
constexpr std::string_view kNoReleaseText = "Could not fetch a valid release JSON from the remote";

// HTTP header names ignore case, so "accept" counts as "Accept". The casts are needed because
// tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The default Accept goes unless the page sends its own.
HttpHeaders request_headers(std::string_view accept, const HttpHeaders& extra) {
  HttpHeaders headers;
  const bool own_accept = std::ranges::any_of(
      extra, [](const auto& header) { return same_name(header.first, "Accept"); });
  if (!own_accept)
    headers.emplace_back("Accept", std::string(accept));
  headers.insert(headers.end(), extra.begin(), extra.end());
  return headers;
}

std::string system_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// One endpoint's answer: a manifest, "no update" (204), or nothing usable.
enum class EndpointAnswer { Manifest, NoUpdate, Unusable };

// `manifest` is assigned only when the answer is Manifest. The reason for an unusable answer is
// dropped, since the caller just moves on to the next endpoint.
EndpointAnswer fetch_manifest(const UpdateRequest& request, UpdateTransport& transport,
                              ReleaseManifest& manifest) {
  long status = 0;
  std::string body;
  auto fetched = transport.get(
      request,
      [&](const ResponseHead& head) -> Result<void> {
        status = head.status;
        return {};
      },
      [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        // Tested before appending, so the body never grows past the limit, whatever length the
        // server announced. The error ends the transfer and makes the answer Unusable.
        if (body.size() + bytes.size() > kManifestLimit)
          return std::unexpected(std::string("the release manifest is too long"));
        body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
      });
  if (!fetched)
    return EndpointAnswer::Unusable;
  // 204 must be handled before the range test below, which would let it through to the parser with
  // an empty body.
  if (status == 204)
    return EndpointAnswer::NoUpdate;
  if (status < 200 || status > 299)
    return EndpointAnswer::Unusable;
  // With exceptions turned off, malformed JSON comes back as a discarded value.
  const Json parsed = Json::parse(body, nullptr, false);
  if (parsed.is_discarded())
    return EndpointAnswer::Unusable;
  auto release = parse_release_manifest(parsed);
  if (!release)
    return EndpointAnswer::Unusable;
  manifest = std::move(*release);
  return EndpointAnswer::Manifest;
}

// Clears what earlier runs left behind. It goes by age alone and not by name, so the folder must
// hold nothing but downloads. Failures are ignored: a folder that cannot be opened gives an empty
// loop, and an entry whose time cannot be read stays.
void remove_stale_downloads(const fs::path& folder) {
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const auto written = entry.last_write_time(error);
    if (!error && now - written > kStaleDownload)
      fs::remove(entry.path(), error);
  }
}

// The package being written: buffered, checked as it arrives, removed unless kept.
class PartialDownload {
 public:
  PartialDownload(fs::path file, int fd, SignatureCheck check)
      : file_(std::move(file)), fd_(fd), check_(std::move(check)) {
    // append never lets the buffer grow beyond this size, so it is allocated once.
    buffer_.reserve(kWriteBuffer);
  }
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;
  // Covers every early exit, a failed signature check included. The descriptor may still be open
  // at this point; POSIX allows removing an open file.
  ~PartialDownload() {
    if (!kept_) {
      std::error_code error;
      fs::remove(file_, error);
    }
  }

  const fs::path& file_name() const { return file_; }

  Result<void> append(std::span<const std::uint8_t> bytes) {
    // The check takes the bytes in order of arrival, independent of how they are grouped for
    // writing.
    check_.update(bytes);
    // Flushes when the new piece does not fit: with 1,040,000 bytes held, a piece of 16,384 would
    // pass 1,048,576, so the held bytes are written and the piece starts the next buffer.
    if (buffer_.size() + bytes.size() > kWriteBuffer)
      if (auto flushed = flush(); !flushed)
        return flushed;
    // The buffer is empty whenever this is reached with so large a piece, so writing it directly
    // keeps the bytes in order.
    if (bytes.size() >= kWriteBuffer)
      return write_all(bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }

  // Completes the file, checks its signature and keeps it under its final name.
  Result<fs::path> finish(const fs::path& destination) {
    // The order matters: the buffered rest must be in the file and the file closed before the
    // check gets its path, and the final name is given only after the check has passed.
    if (auto flushed = flush(); !flushed)
      return std::unexpected(flushed.error());
    // Some file systems report a failed write only on close, so its result counts as a write
    // error.
    if (fd_.close() != 0)
      return std::unexpected(write_error(errno));
    if (auto verified = check_.finish(file_); !verified)
      return std::unexpected(verified.error());
    if (::rename(file_.c_str(), destination.c_str()) != 0)
      return std::unexpected(write_error(errno));
    // Set last, so that any failure above leaves the removal to the destructor. From here on the
    // caller owns the file.
    kept_ = true;
    return destination;
  }

 private:
  // The buffer is emptied even when writing failed, so the lost bytes are not written again; the
  // download has to be given up after an error.
  Result<void> flush() {
    auto written = write_all(buffer_);
    buffer_.clear();
    return written;
  }

  // write may take only part of the data: if it takes 600 of 1000 bytes, the loop goes on with the
  // other 400. An interrupted call wrote nothing and is repeated.
  Result<void> write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const auto count = ::write(fd_.get(), bytes.data(), bytes.size());
      if (count < 0 && errno == EINTR)
        continue;
      if (count < 0)
        return std::unexpected(write_error(errno));
      bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return {};
  }

  std::string write_error(int error) const {
    return "could not write the update package " + file_.string() + ": " + system_text(error);
  }

  fs::path file_;
  FileDescriptor fd_;
  SignatureCheck check_;
  std::vector<std::uint8_t> buffer_;
  bool kept_ = false;
};

Result<std::unique_ptr<PartialDownload>> start_download(const UpdaterSettings& settings,
                                                        const AvailableUpdate& update,
                                                        const MinisignSignature& signature) {
  std::error_code error;
  fs::create_directories(settings.download_folder, error);
  if (error)
    return std::unexpected("could not create " + settings.download_folder.string() + ": " +
                           error.message());
  remove_stale_downloads(settings.download_folder);
  std::string pattern =
      (settings.download_folder /
       ("scrivan-" + config::format_semantic_version(update.release.version) + "-XXXXXX.part"))
          .string();
  // Replaces the six X's in `pattern` with a unique name and creates the file, so parallel
  // downloads do not collide. The 5 is the length of the ".part" suffix, and the two must change
  // together.
  const int fd = ::mkstemps(pattern.data(), 5);
  if (fd < 0)
    return std::unexpected("could not create the update package in " +
                           settings.download_folder.string() + ": " + system_text(errno));
  return std::make_unique<PartialDownload>(fs::path(pattern), fd,
                                           SignatureCheck(settings.key, signature));
}

}  // namespace

// The first endpoint with a usable answer decides. A 204 or a version that is not offered ends the
// check with "no update"; later endpoints are asked only after an unusable answer.
Result<std::optional<AvailableUpdate>> check_for_update(const UpdaterSettings& settings,
                                                        const CheckOptions& options,
                                                        UpdateTransport& transport) {
  UpdateTarget target = settings.target;
  // Changes the local copy only, so the override lasts for this check.
  if (options.target)
    target.custom_target = options.target;
  const auto current_text = config::format_semantic_version(settings.current_version);
  for (const auto& endpoint : settings.endpoints) {
    UpdateRequest request{expand_endpoint(endpoint, current_text, target),
                          request_headers("application/json", options.headers),
                          options.timeout.value_or(kDefaultTimeout), options.proxy};
    ReleaseManifest release;
    switch (fetch_manifest(request, transport, release)) {
      case EndpointAnswer::NoUpdate:
        return std::optional<AvailableUpdate>();
      case EndpointAnswer::Unusable:
        // Continues the loop over the endpoints, while the break below leaves only the switch.
        continue;
      case EndpointAnswer::Manifest:
        break;
    }
    if (!offers_update(settings.current_version, release.version, options.allow_downgrades))
      return std::optional<AvailableUpdate>();
    // A manifest without this platform is reported as an error and does not lead to the next
    // endpoint.
    auto package = package_for(release, target.platform_key());
    if (!package)
      return std::unexpected(package.error());
    return std::optional<AvailableUpdate>(
        AvailableUpdate{settings.current_version, std::move(release), std::move(*package),
                        options.headers, options.timeout, options.proxy});
  }
  // Also reached when no endpoints are configured.
  return std::unexpected(std::string(kNoReleaseText));
}

// Errors are ignored because a destructor has no one to report them to; a file that is already
// gone is not an error.
DownloadedPackage::~DownloadedPackage() {
  std::error_code error;
  std::filesystem::remove(file_, error);
}

// Bytes received between two progress messages of a download.
constexpr std::size_t kProgressStep = 256 * 1024;

Result<std::unique_ptr<DownloadedPackage>> download_update(const UpdaterSettings& settings,
                                                           const AvailableUpdate& update,
                                                           const DownloadOptions& options,
                                                           const DownloadProgress& progress,
                                                           UpdateTransport& transport) {
  // The signature is read first: a package without a usable one is not even fetched.
  auto signature = decode_signature(update.package.signature);
  if (!signature)
    return std::unexpected(signature.error());
  auto partial = start_download(settings, update, *signature);
  if (!partial)
    return std::unexpected(partial.error());
  // The headers of the check go first, then those given for the download, in the order they were
  // supplied.
  HttpHeaders extra = update.headers;
  extra.insert(extra.end(), options.headers.begin(), options.headers.end());
  // The download's own timeout wins over the one kept from the check. The proxy can only come from
  // the check.
  UpdateRequest request{update.package.url, request_headers("application/octet-stream", extra),
                        options.timeout.value_or(update.timeout.value_or(kDefaultTimeout)),
                        update.proxy};
  std::optional<std::uint64_t> content_length;
  bool started = false;
  // The network hands over pieces of a TLS record (16 KiB); each progress message costs the page
  // a script run, so pieces are reported together once they add up to a reporting step.
  std::size_t unreported = 0;
  // With pieces of 16 KiB, the sixteenth reaches the step and one message reports 262144 bytes. A
  // step of 0 sends whatever is left, and nothing when nothing is left.
  const auto report = [&](std::size_t at_least) {
    if (unreported > 0 && unreported >= at_least && progress.chunk)
      progress.chunk(unreported);
    if (unreported >= at_least)
      unreported = 0;
  };
  // Sent once, with the first body bytes and not with the head, so a refused request never
  // announces a start.
  const auto announce = [&] {
    if (!started && progress.started)
      progress.started(content_length);
    started = true;
  };
  auto fetched = transport.get(
      request,
      [&](const ResponseHead& head) -> Result<void> {
        // Returning an error here ends the transfer before any of the error page reaches the file.
        if (head.status < 200 || head.status > 299)
          return std::unexpected("Download request failed with status: " +
                                 std::to_string(head.status));
        content_length = head.content_length;
        return {};
      },
      [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        announce();
        if (auto appended = (*partial)->append(bytes); !appended)
          return appended;
        unreported += bytes.size();
        report(kProgressStep);
        return {};
      });
  if (!fetched)
    return std::unexpected(fetched.error());
  // Sends the remainder below one step, so that the chunk lengths add up to the bytes received.
  report(0);
  // Only ".part" is replaced and the unique part of the name stays, so the rename remains in the
  // same folder and does not hit another download's file.
  auto final_name = fs::path((*partial)->file_name()).replace_extension(".tar.gz");
  auto kept = (*partial)->finish(final_name);
  if (!kept)
    return std::unexpected(kept.error());
  // Has an effect only if no body bytes arrived; it keeps `started` ahead of `finished`, which is
  // sent only for a verified and renamed package.
  announce();
  if (progress.finished)
    progress.finished();
  return std::make_unique<DownloadedPackage>(*kept);
}

// The layout is worked out anew from the running program's path on each call, so a program outside
// an installed folder fails here, before the package is touched.
Result<fs::path> install_update(const AvailableUpdate& update, const DownloadedPackage& package) {
  auto program = running_program();
  if (!program)
    return std::unexpected(program.error());
  auto layout = find_install_layout(*program);
  if (!layout)
    return std::unexpected(layout.error());
  return install_package(*layout, package.file(), update.release.version);
}

Json update_metadata(const AvailableUpdate& update, std::uint32_t rid) {
  Json metadata = {{"rid", rid},
                   {"available", true},
                   {"currentVersion", config::format_semantic_version(update.current_version)},
                   {"version", config::format_semantic_version(update.release.version)},
                   {"rawJson", update.release.raw}};
  // Date and notes are left out when the manifest has none, so the page sees a missing member and
  // not null.
  if (update.release.date)
    metadata["date"] = *update.release.date;
  if (update.release.notes)
    metadata["body"] = *update.release.notes;
  return metadata;
}

}  // namespace scrivan::framework::detail
