// libFuzzer entry for the URL parser and the URL pattern compiler. The first byte picks what the
// rest of the input feeds; a serialization that does not parse back to itself is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url_pattern.hpp"

namespace {

using scrivan::url::ParsedUrl;
using scrivan::url::UrlPattern;
using scrivan::url::UrlPatternInit;

// Parses the input without a base and then against one that has every URL part set, which lets
// relative inputs succeed too.
void fuzz_parser(std::string_view input) {
  static const auto base = scrivan::url::parse_absolute_url("https://u:p@example.com:8443/a/b?q#f");
  for (const ParsedUrl* b : {static_cast<const ParsedUrl*>(nullptr), &*base}) {
    const auto url = scrivan::url::parse_url(input, b);
    if (!url)
      continue;
    // The serialization has to stand alone, so it is parsed without the base even when the first
    // parse used one.
    const auto again = scrivan::url::parse_absolute_url(url->href());
    if (!again || again->href() != url->href())
      __builtin_trap();
    (void)url->origin();
  }
}

// Text up to the first newline is the pattern and the rest is the URL to test. Without a newline
// the pattern is only compiled.
void fuzz_constructor_string(std::string_view input) {
  const std::size_t split = input.find('\n');
  const auto pattern = UrlPattern::create(input.substr(0, split));
  if (!pattern || split == std::string_view::npos)
    return;
  (void)pattern->test(input.substr(split + 1));
}

// Each line fills the next field in array order. "https\n\n*" sets protocol to "https", username
// to an empty but present string and password to "*"; the other six stay absent.
void fuzz_init(std::string_view input) {
  UrlPatternInit init;
  std::optional<std::string>* fields[] = {&init.protocol, &init.username, &init.password,
                                          &init.hostname, &init.port,     &init.pathname,
                                          &init.search,   &init.hash,     &init.base_url};
  std::size_t field = 0;
  while (!input.empty() && field < std::size(fields)) {
    const std::size_t end = input.find('\n');
    *fields[field++] = std::string(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  // The number of fields filled picks the case option, so three fields turn ignore_case on.
  const auto pattern = UrlPattern::create(init, {.ignore_case = field % 2 == 1});
  if (pattern)
    (void)pattern->test("https://example.com/a/b?c#d");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // In a hand-written seed, '0' (48) picks the parser, '1' the constructor string and '2' the
  // init.
  switch (data[0] % 3) {
    case 0:
      fuzz_parser(input);
      break;
    case 1:
      fuzz_constructor_string(input);
      break;
    default:
      fuzz_init(input);
      break;
  }
  return 0;
}
