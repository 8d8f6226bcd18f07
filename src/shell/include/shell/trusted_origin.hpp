// Which page loads count as the service having come up: the offline watcher stops for good once
// a page of a trusted origin has finished loading.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/parsed_url.hpp"

namespace scrivan::shell {

struct TrustedHosts {
  std::string service_host;  // the host of the service origin
  std::string idp_domain;    // hosts strictly below this domain are trusted
};

// The hosts of a service origin and an identity provider domain (a host name, in any case, with
// an optional port), in the canonical form of a parsed URL's host.
std::expected<TrustedHosts, std::string> trusted_hosts_from(std::string_view service_origin,
                                                            std::string_view idp_domain);

// The hosts compiled into this build.
const TrustedHosts& compiled_trusted_hosts();

// True for an https URL whose host is the service host or lies below the identity provider's
// domain. Port, path, query and fragment do not matter.
bool is_trusted_load_origin(const url::ParsedUrl& url, const TrustedHosts& hosts);
bool is_trusted_load_origin(const url::ParsedUrl& url);

}  // namespace scrivan::shell
