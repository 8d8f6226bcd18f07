#include "url/url_pattern.hpp"

#include <array>
#include <charconv>
#include <optional>

#include "canonicalize.hpp"
#include "parsed_url_data.hpp"
#include "pattern_component.hpp"

namespace scrivan::url {

struct UrlPattern::Impl {
  detail::Component protocol, username, password, hostname, port, pathname, search, hash;

  std::array<const detail::Component*, 8> components() const {
    return {&protocol, &username, &password, &hostname, &port, &pathname, &search, &hash};
  }
};

namespace {

using detail::EncodingCallback;

bool is_absolute_pathname(std::string_view input) {
  if (input.empty())
    return false;
  if (input[0] == '/')
    return true;
  return input.size() >= 2 && (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

std::string strip_prefix(const std::string& value, char c) {
  return !value.empty() && value.front() == c ? value.substr(1) : value;
}

// Fills the components that the init leaves out from its base URL, as patterns.
std::expected<void, std::string> apply_base_url(const UrlPatternInit& init,
                                                UrlPatternInit& result) {
  const auto base = parse_absolute_url(*init.base_url);
  if (!base)
    return std::unexpected(base.error());
  const auto escaped = [](std::string_view text) { return detail::escape_pattern_string(text); };
  const detail::UrlRecord& record = base->data().record;
  if (!init.protocol)
    result.protocol = escaped(record.scheme);
  if (init.protocol || init.hostname)
    return {};
  result.hostname = escaped(record.host.value_or(""));
  if (init.port)
    return {};
  result.port = record.port ? std::to_string(*record.port) : std::string();
  if (init.pathname)
    return {};
  result.pathname = escaped(detail::serialize_path(record));
  if (init.search)
    return {};
  result.search = escaped(record.query.value_or(""));
  if (init.hash)
    return {};
  result.hash = escaped(record.fragment.value_or(""));
  return {};
}

// Resolves a relative pathname pattern against the base URL's directory.
std::string resolve_pathname(const std::string& pathname, const UrlPatternInit& init) {
  if (!init.base_url || is_absolute_pathname(pathname))
    return pathname;
  const auto base = parse_absolute_url(*init.base_url);
  if (!base || base->has_opaque_path())
    return pathname;
  const std::string base_path = detail::escape_pattern_string(base->pathname());
  const std::size_t slash = base_path.rfind('/');
  if (slash == std::string::npos)
    return pathname;
  return base_path.substr(0, slash + 1) + pathname;
}

std::expected<UrlPatternInit, std::string> process_init(const UrlPatternInit& init) {
  UrlPatternInit result;
  if (init.base_url) {
    if (auto applied = apply_base_url(init, result); !applied) {
      return std::unexpected(applied.error());
    }
  }
  if (init.protocol) {
    std::string protocol = *init.protocol;
    if (!protocol.empty() && protocol.back() == ':')
      protocol.pop_back();
    result.protocol = protocol;
  }
  if (init.username)
    result.username = init.username;
  if (init.password)
    result.password = init.password;
  if (init.hostname)
    result.hostname = init.hostname;
  if (init.port)
    result.port = init.port;
  if (init.pathname)
    result.pathname = resolve_pathname(*init.pathname, init);
  if (init.search)
    result.search = strip_prefix(*init.search, '?');
  if (init.hash)
    result.hash = strip_prefix(*init.hash, '#');
  return result;
}

bool is_ipv6_hostname_pattern(std::string_view input) {
  if (input.size() < 2)
    return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

std::expected<detail::Component, std::string> compile(const std::string& input,
                                                      const EncodingCallback& encode,
                                                      const detail::PatternOptions& options) {
  return detail::compile_component(input, encode, options);
}

std::expected<void, std::string> compile_all(const UrlPatternInit& p, UrlPatternOptions options,
                                             UrlPattern::Impl& impl) {
  const detail::PatternOptions compile_options{"", "", options.ignore_case};
  const detail::PatternOptions path_options{"/", "/", options.ignore_case};
  const EncodingCallback port_encoding = [](std::string_view value) {
    return detail::canonicalize_port(value);
  };
  struct Step {
    detail::Component& target;
    const std::string& input;
    EncodingCallback encode;
    const detail::PatternOptions& options;
  };
  const std::array<Step, 5> origin_steps = {{
      {impl.protocol, *p.protocol, detail::canonicalize_protocol, detail::kDefaultOptions},
      {impl.username, *p.username, detail::canonicalize_username, detail::kDefaultOptions},
      {impl.password, *p.password, detail::canonicalize_password, detail::kDefaultOptions},
      {impl.hostname, *p.hostname,
       is_ipv6_hostname_pattern(*p.hostname) ? EncodingCallback(detail::canonicalize_ipv6_hostname)
                                             : EncodingCallback(detail::canonicalize_hostname),
       detail::kHostnameOptions},
      {impl.port, *p.port, port_encoding, detail::kDefaultOptions},
  }};
  for (const Step& step : origin_steps) {
    auto component = compile(step.input, step.encode, step.options);
    if (!component)
      return std::unexpected(component.error());
    step.target = std::move(*component);
  }
  const bool special = detail::protocol_matches_special_scheme(impl.protocol);
  const std::array<Step, 3> path_steps = {{
      {impl.pathname, *p.pathname,
       special ? EncodingCallback(detail::canonicalize_pathname)
               : EncodingCallback(detail::canonicalize_opaque_pathname),
       special ? path_options : compile_options},
      {impl.search, *p.search, detail::canonicalize_search, compile_options},
      {impl.hash, *p.hash, detail::canonicalize_hash, compile_options},
  }};
  for (const Step& step : path_steps) {
    auto component = compile(step.input, step.encode, step.options);
    if (!component)
      return std::unexpected(component.error());
    step.target = std::move(*component);
  }
  return {};
}

void default_missing_to_wildcards(UrlPatternInit& p) {
  for (auto* field : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                      &p.search, &p.hash}) {
    if (!*field)
      *field = "*";
  }
  const auto default_port = detail::default_port(*p.protocol);
  if (detail::is_special_scheme(*p.protocol) && default_port &&
      *p.port == std::to_string(*default_port)) {
    p.port = "";
  }
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::create(const UrlPatternInit& init,
                                                          UrlPatternOptions options) {
  auto processed = process_init(init);
  if (!processed)
    return std::unexpected(processed.error());
  default_missing_to_wildcards(*processed);
  auto impl = std::make_shared<Impl>();
  if (auto compiled = compile_all(*processed, options, *impl); !compiled) {
    return std::unexpected(compiled.error());
  }
  return UrlPattern(std::move(impl));
}

std::expected<UrlPattern, std::string> UrlPattern::create(std::string_view constructor_string,
                                                          UrlPatternOptions options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init)
    return std::unexpected(init.error());
  if (!init->protocol) {
    return std::unexpected("invalid pattern: relative pattern without a base URL: " +
                           std::string(constructor_string));
  }
  return create(*init, options);
}

std::expected<bool, std::string> UrlPattern::test(const ParsedUrl& url) const {
  const detail::UrlRecord& record = url.data().record;
  // The port and the path have to be written out; that is done only if a component needs them.
  std::array<char, 8> port_digits{};
  std::optional<std::string_view> port;
  std::optional<std::string> path;
  const auto input = [&](std::size_t index) -> std::string_view {
    switch (index) {
      case 0:
        return record.scheme;
      case 1:
        return record.username;
      case 2:
        return record.password;
      case 3:
        return record.host ? std::string_view(*record.host) : std::string_view();
      case 4:
        if (!port && record.port) {
          const auto written = std::to_chars(port_digits.data(),
                                             port_digits.data() + port_digits.size(), *record.port);
          port = std::string_view(port_digits.data(), written.ptr);
        }
        return port.value_or(std::string_view());
      case 5:
        if (!path)
          path = detail::serialize_path(record);
        return *path;
      case 6:
        return record.query ? std::string_view(*record.query) : std::string_view();
      default:
        return record.fragment ? std::string_view(*record.fragment) : std::string_view();
    }
  };
  // Components decided by comparing bytes go first, host, port and scheme ahead of the rest: a
  // page of another origin is refused before any expression runs, whatever another component
  // could have said.
  static constexpr std::array<std::size_t, 8> direct_order = {3, 4, 0, 1, 2, 6, 7, 5};
  const auto components = impl_->components();
  std::array<bool, 8> decided{};
  for (const std::size_t i : direct_order) {
    if (!components[i]->direct)
      continue;
    const std::optional<bool> matched = detail::match_directly(*components[i], input(i));
    if (matched && !*matched)
      return false;
    decided[i] = matched.has_value();
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (decided[i])
      continue;
    const auto matched = detail::match_expression(*components[i], input(i));
    if (!matched || !*matched)
      return matched;
  }
  return true;
}

std::expected<bool, std::string> UrlPattern::test(std::string_view input,
                                                  std::optional<std::string_view> base) const {
  std::optional<ParsedUrl> base_url;
  if (base) {
    auto parsed_base = parse_absolute_url(*base);
    if (!parsed_base)
      return false;
    base_url = std::move(*parsed_base);
  }
  const auto url = parse_url(input, base_url ? &*base_url : nullptr);
  if (!url)
    return false;
  return test(*url);
}

const std::string& UrlPattern::protocol() const {
  return impl_->protocol.pattern_string;
}
const std::string& UrlPattern::username() const {
  return impl_->username.pattern_string;
}
const std::string& UrlPattern::password() const {
  return impl_->password.pattern_string;
}
const std::string& UrlPattern::hostname() const {
  return impl_->hostname.pattern_string;
}
const std::string& UrlPattern::port() const {
  return impl_->port.pattern_string;
}
const std::string& UrlPattern::pathname() const {
  return impl_->pathname.pattern_string;
}
const std::string& UrlPattern::search() const {
  return impl_->search.pattern_string;
}
const std::string& UrlPattern::hash() const {
  return impl_->hash.pattern_string;
}

bool UrlPattern::has_regexp_groups() const {
  for (const detail::Component* component : impl_->components()) {
    if (component->has_regexp_groups)
      return true;
  }
  return false;
}

}  // namespace scrivan::url
