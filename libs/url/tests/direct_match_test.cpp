// Components decided by comparing bytes must give the compiled expression's answer on every
// input, and a whole pattern the answer of its expressions alone.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pattern_component.hpp"
#include "url/parsed_url.hpp"
#include "url/url_pattern.hpp"

namespace scrivan::url {
namespace {

using detail::PatternOptions;

std::expected<std::string, std::string> unchanged(std::string_view text) {
  return std::string(text);
}

detail::Component compiled(std::string_view pattern, const PatternOptions& options) {
  auto component = detail::compile_component(pattern, unchanged, options);
  EXPECT_TRUE(component.has_value()) << pattern;
  return std::move(component.value());
}

// Inputs chosen to sit on every edge of the direct forms: prefixes, suffixes, line terminators
// (ASCII and not), invalid UTF-8 and non-ASCII text.
const std::vector<std::string> component_inputs = {
    "",
    "https",
    "http",
    "HTTPS",
    "https\n",
    "https\r\n",
    "/",
    "/letters",
    "/letters/",
    "/letters/7",
    "/letters/7/edit",
    "/a\nb",
    "/a\rb",
    "/a\x0B"
    "b",
    "/a\x0C"
    "b",
    "/a\tb",
    "/\xC3\xA9",
    "/\xE2\x80\xA8",
    "/\xC2\x85",
    "\xFF",
    "/letters\xFF",
    "localhost",
    "localhost.",
    "evil-localhost",
    "app.scrivan.example",
    "app.scrivan.example.evil.example",
    "47443",
    "4744",
    "*",
};

struct FormCase {
  std::string_view pattern;
  const PatternOptions* options;
  bool direct;
};

TEST(DirectComponentMatch, AgreesWithTheExpressionOnEveryInput) {
  static const PatternOptions ignore_case{"", "", true};
  const FormCase cases[] = {
      {"https", &detail::kDefaultOptions, true},
      {"", &detail::kDefaultOptions, true},
      {"*", &detail::kDefaultOptions, true},
      {"/*", &detail::kPathnameOptions, true},
      {"/letters/*", &detail::kPathnameOptions, true},
      {"/letters", &detail::kPathnameOptions, true},
      {"localhost", &detail::kHostnameOptions, true},
      {"app.scrivan.example", &detail::kHostnameOptions, true},
      {"47443", &detail::kDefaultOptions, true},
      {"*.example", &detail::kHostnameOptions, false},
      {"/:id", &detail::kPathnameOptions, false},
      {"/letters/*?", &detail::kPathnameOptions, false},
      {"{https}?", &detail::kDefaultOptions, false},
      {"(\\d+)", &detail::kDefaultOptions, false},
      {"caf\xC3\xA9", &detail::kDefaultOptions, false},
      {"https", &ignore_case, false},
  };
  for (const FormCase& c : cases) {
    const detail::Component component = compiled(c.pattern, *c.options);
    EXPECT_EQ(component.direct.has_value(), c.direct) << c.pattern;
    for (const std::string& input : component_inputs) {
      const auto expression = detail::match_expression(component, input);
      ASSERT_TRUE(expression.has_value()) << expression.error();
      EXPECT_EQ(detail::component_matches(component, input), *expression)
          << c.pattern << " vs " << input;
    }
  }
}

// The pattern's answer from its eight expressions alone, recompiled from the normalized
// pattern strings: the reference the direct comparisons must reproduce.
bool matches_by_expressions(const UrlPattern& pattern, const ParsedUrl& url) {
  const std::array<std::pair<const std::string*, const PatternOptions*>, 8> components = {{
      {&pattern.protocol(), &detail::kDefaultOptions},
      {&pattern.username(), &detail::kDefaultOptions},
      {&pattern.password(), &detail::kDefaultOptions},
      {&pattern.hostname(), &detail::kHostnameOptions},
      {&pattern.port(), &detail::kDefaultOptions},
      {&pattern.pathname(), &detail::kPathnameOptions},
      {&pattern.search(), &detail::kDefaultOptions},
      {&pattern.hash(), &detail::kDefaultOptions},
  }};
  const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  const std::array<std::string_view, 8> inputs = {
      url.scheme(),
      url.username(),
      url.password(),
      url.host(),
      port,
      url.pathname(),
      url.search().empty() ? url.search() : url.search().substr(1),
      url.hash().empty() ? url.hash() : url.hash().substr(1),
  };
  for (std::size_t i = 0; i < components.size(); ++i) {
    const detail::Component component = compiled(*components[i].first, *components[i].second);
    const auto matched = detail::match_expression(component, inputs[i]);
    if (!matched.value_or(false))
      return false;
  }
  return true;
}

struct CallerCase {
  std::string_view address;
  bool service;
};

TEST(DirectPatternMatch, ServicePatternAnswersAsItsExpressionsForEveryCaller) {
  const CallerCase cases[] = {
      // Pages of the service itself.
      {"https://app.scrivan.example/", true},
      {"https://app.scrivan.example/letters/42?tab=review#top", true},
      {"https://someone:secret@app.scrivan.example/x", true},
      {"https://app.scrivan.example/%E2%80%A8?q=%0A", true},
      {"https://app.scrivan.example/caf\xC3\xA9?n\xC3\xA9#h\xC3\xA9", true},
      // A sign-in page and cross-origin frames.
      {"https://auth.scrivan.example/authorize?redirect_uri=https://app.scrivan.example/", false},
      {"https://js.payments.scrivan.example/v3/frame#origin=https://app.scrivan.example", false},
      {"https://backend.scrivan.example/storage/v1/object", false},
      // Look-alikes: one respect differs each time.
      {"http://app.scrivan.example/", false},
      {"https://app.scrivan.example:8443/", false},
      {"https://app.scrivan.example.evil.example/", false},
      {"https://xapp.scrivan.example/", false},
      {"https://app.scrivan.example@evil.example/", false},
      {"https://\xD0\xB0pp.scrivan.example/", false},
      {"wss://app.scrivan.example/", false},
      {"file:///home/app.scrivan.example", false},
      {"data:text/html,app.scrivan.example", false},
  };
  for (std::string_view text : {"https://app.scrivan.example/*", "https://localhost:47443/*"}) {
    auto pattern = UrlPattern::create(text);
    ASSERT_TRUE(pattern.has_value()) << text;
    const bool on_localhost = text.find("localhost") != std::string_view::npos;
    for (const CallerCase& c : cases) {
      const auto url = parse_absolute_url(c.address);
      ASSERT_TRUE(url.has_value()) << c.address;
      const auto direct = pattern->test(*url);
      ASSERT_TRUE(direct.has_value()) << direct.error();
      EXPECT_EQ(*direct, matches_by_expressions(*pattern, *url)) << text << " vs " << c.address;
      EXPECT_EQ(*direct, c.service && !on_localhost) << text << " vs " << c.address;
    }
  }
}

}  // namespace
}  // namespace scrivan::url
