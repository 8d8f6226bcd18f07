#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivan::url::detail {

// A URL record as the URL parser builds it.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized; "" is the empty host
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string opaque_path_text;       // the path when opaque_path
  std::vector<std::string> segments;  // the path otherwise
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

enum class ParseState {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Runs the basic URL parser. Without a state override, `url` must be a fresh record; with one,
// `url` is the record to modify. Returns the reason on failure.
std::optional<std::string_view> basic_parse(std::string_view input, const UrlRecord* base,
                                            UrlRecord& url,
                                            std::optional<ParseState> state_override = {});

std::string serialize_url(const UrlRecord& url, bool exclude_fragment = false);
std::string serialize_path(const UrlRecord& url);
std::string serialize_origin(const UrlRecord& url);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace scrivan::url::detail
