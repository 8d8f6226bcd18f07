#include "shell/trusted_origin.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "configuration/build_values.hpp"

namespace scrivan::shell {
namespace {

TrustedHosts make_compiled_trusted_hosts() {
  auto hosts =
      trusted_hosts_from(config::build_values::service_origin, config::build_values::idp_domain);
  if (!hosts) {
    // The build checks the values' form, so this is a build mistake, not a run-time condition.
    std::fprintf(stderr, "the compiled-in trusted hosts do not parse: %s\n", hosts.error().c_str());
    std::abort();
  }
  return std::move(*hosts);
}

// The bare domain itself, or a host that merely ends in the same letters, is not below it.
bool is_below_domain(std::string_view host, std::string_view domain) {
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::expected<TrustedHosts, std::string> trusted_hosts_from(std::string_view service_origin,
                                                            std::string_view idp_domain) {
  auto origin = url::parse_absolute_url(service_origin);
  if (!origin)
    return std::unexpected("service origin: " + origin.error());
  // Through the parser, so that the domain is compared in the form a parsed URL's host has
  // (lower case, no port), whatever the spelling it was configured in.
  auto domain = url::parse_absolute_url("https://" + std::string(idp_domain) + "/");
  if (!domain)
    return std::unexpected("identity provider domain: " + domain.error());
  return TrustedHosts{std::string(origin->host()), std::string(domain->host())};
}

const TrustedHosts& compiled_trusted_hosts() {
  static const TrustedHosts hosts = make_compiled_trusted_hosts();
  return hosts;
}

bool is_trusted_load_origin(const url::ParsedUrl& url, const TrustedHosts& hosts) {
  if (url.scheme() != "https") {
    return false;
  }
  const auto host = url::host_of(url);
  if (!host) {
    return false;
  }
  if (*host == hosts.service_host) {
    return true;
  }
  return is_below_domain(*host, hosts.idp_domain);
}

bool is_trusted_load_origin(const url::ParsedUrl& url) {
  return is_trusted_load_origin(url, compiled_trusted_hosts());
}

}  // namespace scrivan::shell
