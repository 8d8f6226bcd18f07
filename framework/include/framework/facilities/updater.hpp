// Fetches the release manifest and installs signed updates (page name "updater").
//
// Page commands (all on a runtime worker, as they wait for the network or the disk):
//   check                 the offered update's metadata with its resource id, or null
//   download              the package, streamed to a file and its signature checked; answers
//                         the resource id of the verified package, with progress on a channel
//   install               installs a verified package; the new version runs from the next start
//   download_and_install  both in one
// The endpoint list and the signature key come from the configuration's "updater" settings, the
// current version from the package identity.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "framework/application.hpp"

namespace scrivan::framework {

class UpdaterFacility : public Facility {
 public:
  UpdaterFacility();
  ~UpdaterFacility() override;

  std::string_view page_name() const override { return "updater"; }
  std::span<const PageCommand> page_commands() const override;
  void start(const ApplicationHandle& app) override;

  struct State;
  // The facility's settings and its install lock; reached by its command bodies.
  State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

}  // namespace scrivan::framework
