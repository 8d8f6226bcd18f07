/*
 * Runs text through the basic parser and wraps the resulting record, with its serialized pieces,
 * in a shared data block that ParsedUrl's accessors read. Absolute, relative and file-path input
 * all meet in parse_url(), which hands a successful record to make_parsed_url(). Accessors that
 * return views point into that block, so a view must not outlive the last ParsedUrl sharing it.
 */
#include "url/parsed_url.hpp"

#include "parsed_url_data.hpp"
#include "percent_encoding.hpp"

namespace scrivan::url {

const std::string& ParsedUrl::href() const {
  return data_->href;
}
std::string_view ParsedUrl::scheme() const {
  return data_->record.scheme;
}
std::string_view ParsedUrl::username() const {
  return data_->record.username;
}
std::string_view ParsedUrl::password() const {
  return data_->record.password;
}
bool ParsedUrl::has_host() const {
  return data_->record.host.has_value();
}

// An absent host and an empty one both come back as an empty view; has_host() tells them apart.
std::string_view ParsedUrl::host() const {
  const auto& host = data_->record.host;
  return host ? std::string_view(*host) : std::string_view();
}

std::optional<std::uint16_t> ParsedUrl::port() const {
  return data_->record.port;
}
std::string_view ParsedUrl::pathname() const {
  return data_->pathname;
}
std::string_view ParsedUrl::search() const {
  return data_->search;
}
std::string_view ParsedUrl::hash() const {
  return data_->hash;
}
std::string ParsedUrl::origin() const {
  return detail::serialize_origin(data_->record);
}
bool ParsedUrl::has_opaque_path() const {
  return data_->record.opaque_path;
}

namespace detail {

ParsedUrl make_parsed_url(UrlRecord record) {
  auto data = std::make_shared<ParsedUrlData>();
  // The pieces are read from the record, so they must be built before it is moved away below.
  data->href = serialize_url(record);
  data->pathname = serialize_path(record);
  // A present but empty query leaves search empty, so a lone "?" is never stored there.
  if (record.query && !record.query->empty())
    data->search = "?" + *record.query;
  if (record.fragment && !record.fragment->empty())
    data->hash = "#" + *record.fragment;
  data->record = std::move(record);
  return ParsedUrl(std::move(data));
}

}  // namespace detail

std::expected<ParsedUrl, std::string> parse_url(std::string_view input, const ParsedUrl* base) {
  detail::UrlRecord record;
  const auto failure = detail::basic_parse(input, base ? &base->data().record : nullptr, record);
  if (failure)
    return std::unexpected("invalid URL: " + std::string(*failure) + ": " + std::string(input));
  return detail::make_parsed_url(std::move(record));
}

std::expected<ParsedUrl, std::string> parse_absolute_url(std::string_view input) {
  return parse_url(input, nullptr);
}

std::optional<std::string_view> host_of(const ParsedUrl& url) {
  if (!url.has_host())
    return std::nullopt;
  return url.host();
}

std::expected<ParsedUrl, std::string> file_url_from_path(
    const std::filesystem::path& absolute_path) {
  if (!absolute_path.is_absolute()) {
    return std::unexpected("not an absolute path: " + absolute_path.string());
  }
  std::string text = "file://";
  for (const auto& component : absolute_path.relative_path()) {
    const std::string name = component.string();
    if (name == ".")
      continue;
    // URL parsing removes ".." by text alone, which could name another file when a symlink comes
    // before it.
    if (name == "..") {
      return std::unexpected("path has a \"..\" component: " + absolute_path.string());
    }
    text += '/';
    for (char c : name) {
      // '%', '\\' and '|' would otherwise read as an escape, a separator or a drive letter.
      const bool always_encoded = c == '%' || c == '\\' || c == '|';
      detail::percent_encode_byte(
          static_cast<unsigned char>(c),
          always_encoded ? detail::EncodeSet::Component : detail::EncodeSet::Path, text);
    }
  }
  if (text == "file://")
    text += '/';
  return parse_url(text);
}

}  // namespace scrivan::url
