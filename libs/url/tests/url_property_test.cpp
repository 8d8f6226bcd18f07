// Randomized properties of the URL parser and the pattern compiler, with a fixed seed so every
// run checks the same inputs. Run under the sanitizers to catch undefined behaviour.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "pattern_parser.hpp"
#include "url/url_pattern.hpp"

namespace scrivan::url {
namespace {

constexpr std::array<std::string_view, 44> kUrlPieces = {
    "http:", "https:", "HTTPS:", "file:",     "sc:",      "ws:",      "blob:", "//",
    "/",     "\\",     "@",      ":",         "?",        "#",        "[",     "]",
    ".",     "..",     "%",      "%2e",       "%41",      "%zz",      "xn--",  "0x",
    "1",     "255",    "::",     "127.0.0.1", "ex.com",   "a",        "Z",     "-",
    "_",     " ",      "\t",     "\n",        "\xC3\xBC", "\xD0\xB0", "\xFF",  "\xE2\x80\x8D",
    "|",     "C:",     "8080",   "65536"};

constexpr std::array<std::string_view, 33> kPatternPieces = {
    ":", "id", "(", ")", "\\d+",  "{",   "}", "*",    "?",        "+",     "/",
    ".", "\\", "[", "]", "https", "://", "#", "@",    "\xC3\xA9", "(?:x)", "[^/]",
    "|", "$",  "^", "a", "0",     "-",   "%", "(.*)", "ex.com",   "8080",  " "};

template <std::size_t N>
std::string random_text(std::mt19937& rng, const std::array<std::string_view, N>& pieces,
                        int max_pieces) {
  std::uniform_int_distribution<int> count(0, max_pieces);
  std::uniform_int_distribution<std::size_t> pick(0, N - 1);
  std::string text;
  for (int i = count(rng); i > 0; --i)
    text += pieces[pick(rng)];
  return text;
}

std::string random_bytes(std::mt19937& rng, int max_length) {
  std::uniform_int_distribution<int> length(0, max_length);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text;
  for (int i = length(rng); i > 0; --i)
    text.push_back(static_cast<char>(byte(rng)));
  return text;
}

void check_parsed(const ParsedUrl& url) {
  const auto reparsed = parse_absolute_url(url.href());
  ASSERT_TRUE(reparsed.has_value()) << url.href() << ": " << reparsed.error();
  EXPECT_EQ(reparsed->href(), url.href());
  EXPECT_TRUE(url.href().starts_with(std::string(url.scheme()) + ":")) << url.href();
  EXPECT_EQ(host_of(url).has_value(), url.has_host());
  EXPECT_TRUE(url.search().empty() || url.search().front() == '?');
  EXPECT_TRUE(url.hash().empty() || url.hash().front() == '#');
  const std::string origin = url.origin();
  EXPECT_TRUE(origin == "null" || origin.find("://") != std::string::npos) << origin;
}

TEST(UrlParserProperties, SerializationIsStable) {
  std::mt19937 rng(20261221);
  const auto base = parse_absolute_url("https://user@example.com:8443/a/b/c?q#f");
  const auto file_base = parse_absolute_url("file:///C:/dir/file");
  ASSERT_TRUE(base && file_base);
  for (int i = 0; i < 20000; ++i) {
    const std::string input = i % 4 == 3 ? random_bytes(rng, 40) : random_text(rng, kUrlPieces, 12);
    const ParsedUrl* bases[] = {nullptr, &*base, &*file_base};
    for (const ParsedUrl* b : bases) {
      const auto parsed = parse_url(input, b);
      if (parsed)
        check_parsed(*parsed);
      if (testing::Test::HasFailure())
        FAIL() << "input: " << input;
    }
  }
}

UrlPatternInit exact_pattern_for(const ParsedUrl& url) {
  const auto escaped = [](std::string_view text) { return detail::escape_pattern_string(text); };
  UrlPatternInit init;
  init.protocol = escaped(url.scheme());
  init.username = escaped(url.username());
  init.password = escaped(url.password());
  init.hostname = escaped(url.host());
  init.port = url.port() ? std::to_string(*url.port()) : std::string();
  init.pathname = escaped(url.pathname());
  // A leading "?" or "#" is taken off the init's search and hash, so each gets one of its own.
  init.search = "?" + escaped(url.search().empty() ? "" : url.search().substr(1));
  init.hash = "#" + escaped(url.hash().empty() ? "" : url.hash().substr(1));
  return init;
}

TEST(UrlPatternProperties, AnHttpUrlMatchesItsOwnEscapedComponents) {
  std::mt19937 rng(7);
  int checked = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string input = (i % 2 ? "https://" : "http://") + random_text(rng, kUrlPieces, 10);
    const auto url = parse_absolute_url(input);
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
      continue;
    const auto pattern = UrlPattern::create(exact_pattern_for(*url));
    ASSERT_TRUE(pattern.has_value()) << url->href() << ": " << pattern.error();
    const auto matched = pattern->test(*url);
    ASSERT_TRUE(matched.has_value()) << url->href() << ": " << matched.error();
    EXPECT_TRUE(*matched) << url->href();
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

UrlPatternInit init_from(const UrlPattern& p) {
  UrlPatternInit init;
  init.protocol = p.protocol();
  init.username = p.username();
  init.password = p.password();
  init.hostname = p.hostname();
  init.port = p.port();
  init.pathname = p.pathname();
  init.search = p.search();
  init.hash = p.hash();
  return init;
}

TEST(UrlPatternProperties, CompilingIsSafeAndNormalFormsRecompile) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> field(0, 7);
  int compiled = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string text = random_text(rng, kPatternPieces, 10);
    std::optional<UrlPattern> pattern;
    if (i % 2 == 0) {
      auto created = UrlPattern::create("https://" + text);
      if (created)
        pattern = std::move(*created);
      (void)parse_constructor_string(text);
    } else {
      UrlPatternInit init;
      std::optional<std::string>* fields[] = {&init.protocol, &init.username, &init.password,
                                              &init.hostname, &init.port,     &init.pathname,
                                              &init.search,   &init.hash};
      *fields[field(rng)] = text;
      *fields[field(rng)] = random_text(rng, kPatternPieces, 4);
      auto created = UrlPattern::create(init, {.ignore_case = i % 3 == 0});
      if (created)
        pattern = std::move(*created);
    }
    if (!pattern)
      continue;
    ++compiled;
    // A test may err (the engine gave up) but must not crash.
    (void)pattern->test("https://ex.com/" + random_text(rng, kUrlPieces, 6));
    const auto again = UrlPattern::create(init_from(*pattern));
    ASSERT_TRUE(again.has_value()) << text << ": " << again.error();
    EXPECT_EQ(again->pathname(), pattern->pathname()) << text;
    EXPECT_EQ(again->hostname(), pattern->hostname()) << text;
    EXPECT_EQ(again->search(), pattern->search()) << text;
    if (testing::Test::HasFailure())
      FAIL() << "pattern: " << text;
  }
  EXPECT_GT(compiled, 500);
}

}  // namespace
}  // namespace scrivan::url
