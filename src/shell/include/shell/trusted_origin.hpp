// Which page loads count as the service having come up: the offline watcher stops for good once
// a page of a trusted origin has finished loading.
#pragma once

#include <string>

#include "url/parsed_url.hpp"

namespace scrivan::shell {

struct TrustedHosts {
  std::string service_host;  // the host of the service origin
  std::string idp_domain;    // hosts strictly below this domain are trusted
};

// The hosts compiled into this build.
const TrustedHosts& compiled_trusted_hosts();

// True for an https URL whose host is the service host or lies below the identity provider's
// domain. Port, path, query and fragment do not matter.
bool is_trusted_load_origin(const url::ParsedUrl& url, const TrustedHosts& hosts);
bool is_trusted_load_origin(const url::ParsedUrl& url);

}  // namespace scrivan::shell
