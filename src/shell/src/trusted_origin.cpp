#include "shell/trusted_origin.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "configuration/build_values.hpp"

namespace scrivan::shell {
namespace {

TrustedHosts make_compiled_trusted_hosts() {
  auto origin = url::parse_absolute_url(config::build_values::service_origin);
  if (!origin) {
    // The build checks the origin's form, so this is a build mistake, not a run-time condition.
    std::fprintf(stderr, "the compiled-in service origin does not parse: %s\n",
                 origin.error().c_str());
    std::abort();
  }
  return TrustedHosts{std::string(origin->host()), config::build_values::idp_domain};
}

// The bare domain itself, or a host that merely ends in the same letters, is not below it.
bool is_below_domain(std::string_view host, std::string_view domain) {
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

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
