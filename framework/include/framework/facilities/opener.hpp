// Opens URLs with the user's default browser (page name "shell").
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/application.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

// Its one page command, "open", opens http, https, mailto and tel links in the user's default
// handler (or one of a fixed list of browsers); any other link, a path or a program name is
// refused. Nothing is run through a shell.
class OpenerFacility : public Facility {
 public:
  std::string_view page_name() const override { return "shell"; }
  void start(const ApplicationHandle& app) override { app_ = app; }
  std::span<const PageCommand> page_commands() const override;

  // Any thread, once the application runs. Does not wait for the browser.
  Result<void> open_url_detached(std::string_view url) const;

  // The pattern every page link must match.
  static constexpr std::string_view link_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
  // Whether the link matches link_pattern. Written out rather than compiled, so that no length
  // of page input can exhaust a regular-expression engine's stack.
  static bool link_allowed(std::string_view link);
  // The program and arguments that open `link` with the named program, or the refusal.
  static Result<std::vector<std::string>> open_with_command(std::string_view program,
                                                            std::string_view link);

 private:
  std::optional<ApplicationHandle> app_;
};

}  // namespace scrivan::framework
