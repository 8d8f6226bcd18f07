#include "configuration/permissions.hpp"

// TEMPORARY: until the URL pattern engine is implemented, compiling a pattern fails (and with it
// the authority build) instead of breaking every link of this library.
#if __has_include("url/url_pattern.hpp") && defined(SCRIVAN_URL_PATTERN_READY)
#include "url/url_pattern.hpp"
#define SCRIVAN_HAVE_URL_PATTERN 1
#endif

namespace scrivan::config {
#ifdef SCRIVAN_HAVE_URL_PATTERN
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
  return tested.value_or(false);
}

#else
std::expected<RemoteOriginPattern, std::string> RemoteOriginPattern::compile(std::string_view) {
  return std::unexpected(std::string("URL patterns are not available in this build"));
}
bool RemoteOriginPattern::accepts(const url::ParsedUrl&) const {
  return false;
}
#endif
}  // namespace scrivan::config
