#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace scrivan::url {

namespace detail {
struct ParsedUrlData;
}

// A parsed WHATWG URL record. Immutable; copies share the parsed data.
class ParsedUrl {
 public:
  const std::string& href() const;  // the serialization
  std::string_view scheme() const;  // e.g. "https" (no ':'), lower-cased
  std::string_view username() const;
  std::string_view password() const;
  bool has_host() const;
  std::string_view host() const;  // serialized host ("" when none), lower-cased, IPv6 in brackets
  std::optional<std::uint16_t> port() const;  // absent when empty or the scheme's default
  std::string_view pathname() const;          // as the URL API's pathname
  std::string_view search() const;            // as the URL API's search ("" or "?...")
  std::string_view hash() const;              // as the URL API's hash ("" or "#...")
  std::string origin() const;  // ASCII serialization of the origin ("null" when opaque)
  bool has_opaque_path() const;

  friend bool operator==(const ParsedUrl& a, const ParsedUrl& b) { return a.href() == b.href(); }

  // Internal: the record behind this URL, for the parser and the URL pattern code.
  const detail::ParsedUrlData& data() const { return *data_; }
  explicit ParsedUrl(std::shared_ptr<const detail::ParsedUrlData> data) : data_(std::move(data)) {}

 private:
  std::shared_ptr<const detail::ParsedUrlData> data_;
};

std::expected<ParsedUrl, std::string> parse_url(std::string_view input,
                                                const ParsedUrl* base = nullptr);
std::expected<ParsedUrl, std::string> parse_absolute_url(std::string_view input);
std::optional<std::string_view> host_of(const ParsedUrl& url);

// The file URL of an absolute path; fails with a display text for a relative path or one
// with ".." components, which a file URL cannot keep.
std::expected<ParsedUrl, std::string> file_url_from_path(
    const std::filesystem::path& absolute_path);

}  // namespace scrivan::url
