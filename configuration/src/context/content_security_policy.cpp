/*
 * Builds the content-security policy as one line of text. directives() lists the directives with
 * their sources in output order, taking host names from the build values, format_directive turns
 * each into text, and build_content_security_policy joins them. The order is fixed, so the same
 * build values give the same text.
 */
#include "content_security_policy.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "configuration/build_values.hpp"

namespace scrivan::config {
namespace {

namespace csp = build_values::csp;

struct Directive {
  std::string_view name;
  std::vector<std::string> sources;
};

std::string https(std::string_view host) {
  return "https://" + std::string(host);
}
// The "*." form matches subdomains only; the bare domain would need a source of its own.
std::string https_subdomains(std::string_view domain) {
  return "https://*." + std::string(domain);
}
std::string wss(std::string_view host) {
  return "wss://" + std::string(host);
}
std::string wss_subdomains(std::string_view domain) {
  return "wss://*." + std::string(domain);
}

// An https source does not cover WebSocket connections, so hosts reached both ways appear once
// under each scheme.
std::vector<std::string> connect_sources() {
  return {"'self'",
          https_subdomains(csp::idp_domain),
          https_subdomains(csp::backend_domain),
          wss_subdomains(csp::backend_domain),
          https(csp::ai_api_host),
          https(csp::second_ai_api_host),
          https(csp::speech_api_host),
          wss(csp::speech_api_host),
          https(csp::payments_api_host),
          https(csp::literature_host),
          https(csp::second_literature_host),
          https(csp::scholarly_index_host),
          https(csp::reference_service_host),
          https(csp::reference_service_api_host),
          https(csp::guidance_host),
          https(csp::second_reference_host),
          https(csp::guideline_body_host),
          https_subdomains(csp::data_store_domain),
          https_subdomains(csp::error_reporting_domain)};
}

// default-src is the fallback only for fetch directives left out here. base-uri, form-action and
// frame-ancestors do not fall back to it, so dropping one of them would lift that restriction
// altogether.
std::vector<Directive> directives() {
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'", "'unsafe-inline'", https(csp::analytics_host)}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
      {"img-src",
       {"'self'", "data:", "blob:", https_subdomains(csp::backend_domain), https(csp::avatar_host),
        https(csp::idp_cdn_host)}},
      {"connect-src", connect_sources()},
      {"media-src", {"'self'", "blob:", https_subdomains(csp::backend_domain)}},
      {"frame-src",
       {"'self'", "blob:", https_subdomains(csp::idp_domain),
        https_subdomains(csp::backend_domain)}},
      {"worker-src", {"'self'", "blob:"}},
      {"child-src", {"'self'", "blob:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'self'"}},
      {"form-action", {"'self'"}},
      {"frame-ancestors", {"'none'"}},
      {"manifest-src", {"'self'"}},
      // Relative, so reports go to the origin of the page that breaks the policy.
      {"report-uri", {"/api/csp-report"}},
  };
}

// The name comes first, then a blank before each source, as in "font-src 'self' data:".
std::string format_directive(const Directive& directive) {
  std::string text(directive.name);
  for (const auto& source : directive.sources) {
    text += ' ';
    text += source;
  }
  return text;
}

}  // namespace

std::string build_content_security_policy() {
  std::string policy;
  for (const auto& directive : directives()) {
    // The separator goes before every directive but the first, so the text has none at its end.
    if (!policy.empty()) {
      policy += "; ";
    }
    policy += format_directive(directive);
  }
  return policy;
}

}  // namespace scrivan::config
