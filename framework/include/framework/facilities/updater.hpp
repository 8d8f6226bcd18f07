// Fetches the release manifest and installs signed updates (page name "updater").
#pragma once

#include <string_view>

#include "framework/application.hpp"

namespace scrivan::framework {

// Registered in its place among the facilities; its services and page commands arrive with the
// features that use them. Until then it has no commands, so a page call to it is answered
// "Command {} not found".
class UpdaterFacility : public Facility {
 public:
  std::string_view page_name() const override { return "updater"; }
};

}  // namespace scrivan::framework
