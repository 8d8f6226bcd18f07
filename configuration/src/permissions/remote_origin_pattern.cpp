/*
 * Compiles a remote origin text into a URL pattern once and then tests page addresses against it.
 */
#include "configuration/permissions.hpp"
#include "url/url_pattern.hpp"

namespace scrivan::config {
namespace {

void apply_wildcard_defaults(url::UrlPatternInit& init) {
  if (!init.search || init.search->empty())
    init.search = "*";
  if (!init.hash || init.hash->empty())
    init.hash = "*";
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/")
    init.pathname = "*";
}

}  // namespace

std::expected<RemoteOriginPattern, std::string> RemoteOriginPattern::compile(
    std::string_view text) {
  auto init = url::parse_constructor_string(text);
  if (!init)
    return std::unexpected(init.error());
  apply_wildcard_defaults(*init);
  auto pattern = url::UrlPattern::create(*init);
  if (!pattern)
    return std::unexpected(pattern.error());
  return RemoteOriginPattern(std::string(text),
                             std::make_shared<const url::UrlPattern>(std::move(*pattern)));
}

bool RemoteOriginPattern::accepts(const url::ParsedUrl& address) const {
  const std::expected<bool, std::string> tested = compiled_->test(address);
  // A test that ends in an error counts as no match.
  return tested.value_or(false);
}

}  // namespace scrivan::config
