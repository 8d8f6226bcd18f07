#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "url/parsed_url.hpp"

namespace scrivan::url {

// The components of a URL pattern, each a pattern string; an absent one is not given.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
      base_url;
};

// Splits a constructor string such as "https://example.com/books/:id" into its components.
std::expected<UrlPatternInit, std::string> parse_constructor_string(std::string_view input);

struct UrlPatternOptions {
  bool ignore_case = false;
};

// A compiled URL pattern; immutable, and copies share the compiled expressions.
class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> create(const UrlPatternInit& init,
                                                       UrlPatternOptions options = {});
  static std::expected<UrlPattern, std::string> create(std::string_view constructor_string,
                                                       UrlPatternOptions options = {});

  // Whether the URL matches every component. An error means the match could not be decided
  // (the expression engine gave up); an input that does not parse as a URL is no match.
  std::expected<bool, std::string> test(const ParsedUrl& url) const;
  std::expected<bool, std::string> test(std::string_view input,
                                        std::optional<std::string_view> base = {}) const;

  // The normalized pattern string of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  struct Impl;

 private:
  explicit UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace scrivan::url
