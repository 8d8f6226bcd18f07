/*
 * Validates and encodes the fixed text of pattern components, mostly by running the URL parser on
 * it and reading back the part it filled. Most functions set up a dummy record, start basic_parse
 * in the state of their component and turn a truthy result, which means failure, into an error
 * text. User name and password need only percent-encoding, and IPv6 text only a character check.
 * Where a parse is involved, empty text returns early as empty.
 */
#include "canonicalize.hpp"

#include "percent_encoding.hpp"
#include "url_record.hpp"

namespace scrivan::url::detail {
namespace {

// The record of "https://dummy.invalid/", which the fixed text is parsed into.
UrlRecord dummy_url() {
  UrlRecord url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  // One empty segment stands for the path "/".
  url.segments = {""};
  return url;
}

std::unexpected<std::string> invalid(std::string_view component, std::string_view value) {
  return std::unexpected("invalid " + std::string(component) + " in pattern: \"" +
                         std::string(value) + "\"");
}

}  // namespace

std::expected<std::string, std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty())
    return std::string();
  // The scheme is parsed from a whole URL, so the value gets a host and path appended and the
  // record starts blank.
  UrlRecord url;
  if (basic_parse(std::string(value) + "://dummy.invalid/", nullptr, url)) {
    return invalid("protocol", value);
  }
  return url.scheme;
}

std::expected<std::string, std::string> canonicalize_username(std::string_view value) {
  return percent_encode(value, EncodeSet::Userinfo);
}

std::expected<std::string, std::string> canonicalize_password(std::string_view value) {
  return percent_encode(value, EncodeSet::Userinfo);
}

std::expected<std::string, std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty())
    return std::string();
  UrlRecord url = dummy_url();
  if (basic_parse(value, nullptr, url, ParseState::Hostname))
    return invalid("hostname", value);
  return url.host.value_or("");
}

std::expected<std::string, std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  // Checks characters only, not the address as a whole, so a fragment of an address passes.
  // "[::FF" gives "[::ff", while a "g" fails.
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':')
      return invalid("hostname", value);
    result += c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

std::expected<std::string, std::string> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty())
    return std::string();
  UrlRecord url = dummy_url();
  // Without a protocol no port is anyone's default, so "443" inside a pattern stays "443".
  url.scheme = protocol ? std::string(*protocol) : std::string();
  if (basic_parse(value, nullptr, url, ParseState::Port))
    return invalid("port", value);
  // The parser leaves the port absent when it is the scheme's default, so "443" with protocol
  // "https" yields an empty string.
  return url.port ? std::to_string(*url.port) : std::string();
}

std::expected<std::string, std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty())
    return std::string();
  const bool leading_slash = value.front() == '/';
  // A stand-in first segment keeps the parser from adding a slash or eating a leading dot.
  const std::string modified = (leading_slash ? "" : "/-") + std::string(value);
  UrlRecord url = dummy_url();
  // Drops the dummy's empty segment, which would otherwise stay in front of the parsed path.
  url.segments.clear();
  if (basic_parse(modified, nullptr, url, ParseState::PathStart))
    return invalid("pathname", value);
  std::string result = serialize_path(url);
  // Removes the two added characters again: "b/c" is parsed as "/-b/c" and comes back as "b/c".
  if (!leading_slash)
    result.erase(0, 2);
  return result;
}

std::expected<std::string, std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty())
    return std::string();
  UrlRecord url = dummy_url();
  url.segments.clear();
  // Marks the path as a single opaque string before parsing, in place of the cleared segment list.
  url.opaque_path = true;
  if (basic_parse(value, nullptr, url, ParseState::OpaquePath))
    return invalid("pathname", value);
  return serialize_path(url);
}

std::expected<std::string, std::string> canonicalize_search(std::string_view value) {
  if (value.empty())
    return std::string();
  UrlRecord url = dummy_url();
  // Present but empty, as it is when a full parse has just passed the "?".
  url.query = "";
  if (basic_parse(value, nullptr, url, ParseState::Query))
    return invalid("search", value);
  return url.query.value_or("");
}

std::expected<std::string, std::string> canonicalize_hash(std::string_view value) {
  if (value.empty())
    return std::string();
  UrlRecord url = dummy_url();
  url.fragment = "";
  if (basic_parse(value, nullptr, url, ParseState::Fragment))
    return invalid("hash", value);
  return url.fragment.value_or("");
}

}  // namespace scrivan::url::detail
