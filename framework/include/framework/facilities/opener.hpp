// Opens URLs with the user's default browser (page name "shell").
#pragma once

#include <optional>
#include <string_view>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// The page commands of this facility (opening URLs and running programs for the page) arrive
// with a later feature; until then a page call to it is answered "Command {} not found".
class OpenerFacility : public Facility {
 public:
  std::string_view page_name() const override { return "shell"; }
  void start(const ApplicationHandle& app) override { app_ = app; }

  // Any thread, once the application runs. Does not wait for the browser.
  Result<void> open_url_detached(std::string_view url) const;

 private:
  std::optional<ApplicationHandle> app_;
};

}  // namespace scrivan::framework
