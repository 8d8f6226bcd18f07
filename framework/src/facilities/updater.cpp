/*
 * Answers the page's check, download, install and download_and_install commands for application
 * updates. Each command pairs a reader, which turns the call's arguments into a struct, with a
 * handler that works on that struct. The page carries the state between steps as resource ids:
 * check returns one for the update it found, download takes it and returns one for the package,
 * and install takes both. download_and_install does the last two steps in one call and hands out
 * no package id. start must run first, because check and download work from the settings it
 * stores; installs share one lock.
 */
#include "framework/facilities/updater.hpp"

#include <cstdlib>
#include <mutex>

#include "facilities/http_update_transport.hpp"
#include "facilities/update_service.hpp"
#include "facilities/updater_settings.hpp"
#include "framework/channel.hpp"
#include "framework/command_table.hpp"
#include "framework/commands.hpp"
#include "framework/resources.hpp"

namespace scrivan::framework {

// Holds what the commands share across calls. Until start replaces it, settings carries an error,
// so a command that comes too early fails with that text instead of using empty settings.
struct UpdaterFacility::State {
  // An unusable configuration (a key that does not parse) answers every command with its text.
  Result<detail::UpdaterSettings> settings =
      std::unexpected(std::string("the updater has not started"));
  // One install at a time: two would race for the current link.
  std::mutex install_lock;
};

namespace {

using detail::AvailableUpdate;
using detail::DownloadedPackage;

// Gives the caller its own copy of the stored result. An error found at start is not thrown there;
// it travels through here and becomes the answer of the command that asked.
Result<detail::UpdaterSettings> facility_settings(const CommandCall& call) {
  auto facility = try_shared_state<UpdaterFacility>(call.application());
  if (!facility)
    return std::unexpected(state_not_managed_message("updater", call.name()));
  return facility->state().settings;
}

// Header names and values stay in the order the page gave them, and a repeated name is kept as a
// second pair. One malformed pair refuses the whole call, so no request goes out with part of its
// headers.
Result<detail::HttpHeaders> read_headers(const CommandCall& call) {
  auto headers = optional_command_argument<JsonArray>(call, "headers");
  if (!headers)
    return std::unexpected(headers.error());
  detail::HttpHeaders read;
  // A missing argument counts as an empty list. [["Accept", "text/plain"]] passes, while
  // ["Accept", "text/plain"] fails because its first element is a text and not a pair.
  for (const auto& pair : headers->value_or(JsonArray{})) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return std::unexpected(
          invalid_argument_text(call, "headers", "expected a list of [name, value] texts"));
    read.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return read;
}

// There are two levels of result: the outer one reports a bad argument, the inner optional is
// empty when the page gave no timeout.
Result<std::optional<std::chrono::milliseconds>> read_timeout(const CommandCall& call) {
  auto timeout = optional_command_argument<double>(call, "timeout");
  if (!timeout)
    return std::unexpected(timeout.error());
  if (!*timeout)
    return std::optional<std::chrono::milliseconds>();
  // The test is written as a negated range so that NaN, which fails both comparisons, is refused
  // too. The upper bound also keeps the cast below well inside the range of a 64-bit integer.
  if (!(**timeout >= 1.0 && **timeout <= 86'400'000.0))
    return std::unexpected(
        invalid_argument_text(call, "timeout", "expected milliseconds from 1 to 86400000"));
  // The cast drops the fraction, so 1500.9 becomes 1500 ms. The lower bound of 1 ensures that the
  // result is never zero.
  return std::optional(std::chrono::milliseconds(static_cast<std::int64_t>(**timeout)));
}

struct CheckArgs {
  detail::CheckOptions options;
};

// The headers and timeout that check and download both take.
Result<detail::DownloadOptions> read_request_options(const CommandCall& call) {
  auto headers = read_headers(call);
  if (!headers)
    return std::unexpected(headers.error());
  auto timeout = read_timeout(call);
  if (!timeout)
    return std::unexpected(timeout.error());
  return detail::DownloadOptions{std::move(*headers), *timeout};
}

// Arguments are read one after another and the first bad one ends the call, so the page sees a
// single error even when several are wrong.
Result<CheckArgs> read_check_args(const CommandCall& call) {
  CheckArgs args;
  auto request = read_request_options(call);
  if (!request)
    return std::unexpected(request.error());
  auto proxy = optional_command_argument<std::string>(call, "proxy");
  if (!proxy)
    return std::unexpected(proxy.error());
  auto target = optional_command_argument<std::string>(call, "target");
  if (!target)
    return std::unexpected(target.error());
  auto downgrades = optional_command_argument<bool>(call, "allowDowngrades");
  if (!downgrades)
    return std::unexpected(downgrades.error());
  args.options.headers = std::move(request->headers);
  args.options.timeout = request->timeout;
  args.options.proxy = std::move(*proxy);
  args.options.target = std::move(*target);
  // Downgrades must be asked for: a missing flag means false.
  args.options.allow_downgrades = downgrades->value_or(false);
  return args;
}

// Has three outcomes: an error, null when there is no update to offer, or the update's metadata
// with the resource id that download and install expect.
Result<Json> check(const CommandCall& call, CheckArgs args) {
  auto settings = facility_settings(call);
  if (!settings)
    return std::unexpected(settings.error());
  detail::HttpUpdateTransport transport;
  auto update = detail::check_for_update(*settings, args.options, transport);
  if (!update)
    return std::unexpected(update.error());
  if (!*update)
    return Json(nullptr);
  // The update moves into shared ownership because the resource table and this function both need
  // it: the id has to exist before the metadata that contains it can be built.
  auto shared = std::make_shared<AvailableUpdate>(std::move(**update));
  const auto rid = add_resource(call, ResourceLife::Page, shared);
  return detail::update_metadata(*shared, rid);
}

struct DownloadArgs {
  std::shared_ptr<AvailableUpdate> update;
  Channel channel;
  detail::DownloadOptions options;
};

// Also serves download_and_install, so both commands take "rid" and "onEvent" under the same
// names.
Result<DownloadArgs> read_download_args(const CommandCall& call) {
  auto update = resource_argument<AvailableUpdate>(call, "rid");
  if (!update)
    return std::unexpected(update.error());
  auto channel = command_channel(call, "onEvent");
  if (!channel)
    return std::unexpected(channel.error());
  auto request = read_request_options(call);
  if (!request)
    return std::unexpected(request.error());
  return DownloadArgs{std::move(*update), std::move(*channel), std::move(*request)};
}

// Progress reaches the page as {event: "Started" | "Progress" | "Finished", data}.
detail::DownloadProgress channel_progress(const Channel& channel) {
  // Each callback holds its own copy of the channel, so none depends on the reference passed in.
  // Send results are dropped on purpose: a page that no longer listens does not stop the download.
  // An unknown length is sent as null.
  return {[channel](std::optional<std::uint64_t> length) {
            (void)channel.send({{"event", "Started"},
                                {"data", {{"contentLength", length ? Json(*length) : Json()}}}});
          },
          [channel](std::size_t length) {
            (void)channel.send({{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
          },
          [channel] {
            (void)channel.send({{"event", "Finished"}});
          }};
}

// The shared part of download and download_and_install. It leaves the package out of the resource
// table; whether the page gets an id for it is up to the caller.
Result<std::shared_ptr<DownloadedPackage>> download_package(const CommandCall& call,
                                                            const DownloadArgs& args) {
  auto settings = facility_settings(call);
  if (!settings)
    return std::unexpected(settings.error());
  detail::HttpUpdateTransport transport;
  auto package = detail::download_update(*settings, *args.update, args.options,
                                         channel_progress(args.channel), transport);
  if (!package)
    return std::unexpected(package.error());
  return std::shared_ptr<DownloadedPackage>(std::move(*package));
}

Result<Json> download(const CommandCall& call, DownloadArgs args) {
  auto package = download_package(call, args);
  if (!package)
    return std::unexpected(package.error());
  // The page receives only the id, which it passes back to install as "bytesRid".
  return Json(add_resource(call, ResourceLife::Page, std::move(*package)));
}

Result<void> install_verified(const CommandCall& call, const AvailableUpdate& update,
                              const DownloadedPackage& package) {
  auto facility = try_shared_state<UpdaterFacility>(call.application());
  if (!facility)
    return std::unexpected(state_not_managed_message("updater", call.name()));
  // The lock is held until install_update has returned. A second install waits here on its worker
  // and then runs; it is not refused.
  std::lock_guard lock(facility->state().install_lock);
  auto installed = detail::install_update(update, package);
  if (!installed)
    return std::unexpected(installed.error());
  return {};
}

// bytes_rid is kept beside the package because install needs the id to close the resource, while
// package keeps the object itself alive after that.
struct InstallArgs {
  std::shared_ptr<AvailableUpdate> update;
  ResourceId bytes_rid = 0;
  std::shared_ptr<DownloadedPackage> package;
};

Result<InstallArgs> read_install_args(const CommandCall& call) {
  auto update = resource_argument<AvailableUpdate>(call, "updateRid");
  if (!update)
    return std::unexpected(update.error());
  auto bytes_rid = command_argument<std::uint32_t>(call, "bytesRid");
  if (!bytes_rid)
    return std::unexpected(bytes_rid.error());
  // A wrong id is caught while reading, before install closes anything, so a failed read uses up
  // neither resource.
  auto package = find_resource<DownloadedPackage>(call, *bytes_rid);
  if (!package)
    return std::unexpected(package.error());
  // Restarting is the page's own business on this platform; the flag is read and ignored.
  if (auto restart = optional_command_argument<bool>(call, "restartAfterInstall"); !restart)
    return std::unexpected(restart.error());
  return InstallArgs{std::move(*update), *bytes_rid, std::move(*package)};
}

Result<void> install(const CommandCall& call, InstallArgs args) {
  // The bytes are used up by the install, whatever its outcome.
  (void)close_resource(call, args.bytes_rid);
  return install_verified(call, *args.update, *args.package);
}

// The restart flag is checked for its type only, as in install, and the rest is read exactly as
// for download.
Result<DownloadArgs> read_download_and_install_args(const CommandCall& call) {
  if (auto restart = optional_command_argument<bool>(call, "restartAfterInstall"); !restart)
    return std::unexpected(restart.error());
  return read_download_args(call);
}

// The package lives only in this local pointer. It is released on return, whether or not the
// install succeeded, and the page has nothing to close.
Result<void> download_and_install(const CommandCall& call, DownloadArgs args) {
  auto package = download_package(call, args);
  if (!package)
    return std::unexpected(package.error());
  return install_verified(call, *args.update, **package);
}

// The first template argument reads the arguments and the second handles them, so the reader's
// result type must match the handler's second parameter. Transfers and waits on the install lock
// take place on a runtime worker.
constexpr PageCommand kUpdaterCommands[] = {
    command_entry<read_check_args, check>("check", CommandRuns::OnRuntimeWorker),
    command_entry<read_download_args, download>("download", CommandRuns::OnRuntimeWorker),
    command_entry<read_install_args, install>("install", CommandRuns::OnRuntimeWorker),
    command_entry<read_download_and_install_args, download_and_install>(
        "download_and_install", CommandRuns::OnRuntimeWorker),
};

}  // namespace

UpdaterFacility::UpdaterFacility() : state_(std::make_unique<State>()) {}
UpdaterFacility::~UpdaterFacility() = default;

std::span<const PageCommand> UpdaterFacility::page_commands() const {
  return kUpdaterCommands;
}

// A failure is stored and not reported here: the application starts without a usable updater, and
// the error appears when a page calls check or download.
void UpdaterFacility::start(const ApplicationHandle& app) {
  state_->settings = detail::updater_settings(application_context(app));
}

}  // namespace scrivan::framework
