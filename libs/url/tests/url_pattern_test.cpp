#include "url/url_pattern.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pattern_parser.hpp"

namespace scrivan::url {
namespace {

// The service pattern the way the permission code compiles it: empty or absent search and hash
// become "*", and an absent, empty or "/" pathname becomes "*".
std::expected<UrlPattern, std::string> compile_with_origin_defaults(std::string_view text) {
  auto init = parse_constructor_string(text);
  if (!init)
    return std::unexpected(init.error());
  if (!init->search || init->search->empty())
    init->search = "*";
  if (!init->hash || init->hash->empty())
    init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
    init->pathname = "*";
  return UrlPattern::create(*init);
}

struct TokenCase {
  std::string input;
  std::vector<detail::TokenType> types;
};

TEST(PatternTokenizer, SplitsPatternSyntax) {
  using T = detail::TokenType;
  const TokenCase cases[] = {
      {"/:id", {T::Char, T::Name, T::End}},
      {"(\\d+)?", {T::Regexp, T::OtherModifier, T::End}},
      {"{a}*+", {T::Open, T::Char, T::Close, T::Asterisk, T::OtherModifier, T::End}},
      {"\\:x", {T::EscapedChar, T::Char, T::End}},
      {":caf\xC3\xA9_1$", {T::Name, T::End}},
      {"((?:a)b)", {T::Regexp, T::End}},
      {"", {T::End}},
  };
  for (const TokenCase& c : cases) {
    const auto tokens =
        detail::tokenize(detail::to_code_points(c.input), detail::TokenizePolicy::Strict);
    ASSERT_TRUE(tokens.has_value()) << c.input << ": " << tokens.error();
    std::vector<T> types;
    for (const auto& token : *tokens)
      types.push_back(token.type);
    EXPECT_EQ(types, c.types) << c.input;
  }
}

TEST(PatternTokenizer, NameAndRegexpValuesExcludeTheirSyntax) {
  const auto tokens = detail::tokenize(U"/:year(\\d+)", detail::TokenizePolicy::Strict);
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(tokens->size(), 4u);
  EXPECT_EQ((*tokens)[1].value, U"year");
  EXPECT_EQ((*tokens)[2].value, U"\\d+");
  EXPECT_EQ((*tokens)[2].index, 6u);
}

TEST(PatternTokenizer, LenientPolicyTurnsErrorsIntoInvalidChars) {
  for (std::u32string_view input : {U"a:", U"(?x)", U"\\", U"(a", U"()", U"((a))"}) {
    EXPECT_FALSE(detail::tokenize(input, detail::TokenizePolicy::Strict).has_value());
    const auto lenient = detail::tokenize(input, detail::TokenizePolicy::Lenient);
    ASSERT_TRUE(lenient.has_value());
    bool has_invalid = false;
    for (const auto& token : *lenient)
      has_invalid |= token.type == detail::TokenType::InvalidChar;
    EXPECT_TRUE(has_invalid);
  }
}

class PatternErrorTest : public testing::TestWithParam<std::string> {};

TEST_P(PatternErrorTest, PathnameDoesNotCompile) {
  UrlPatternInit init;
  init.pathname = GetParam();
  const auto pattern = UrlPattern::create(init);
  ASSERT_FALSE(pattern.has_value()) << pattern->pathname();
  EXPECT_EQ(pattern.error().rfind("invalid ", 0), 0u) << pattern.error();
}

INSTANTIATE_TEST_SUITE_P(Errors, PatternErrorTest,
                         testing::Values("/:", "/(", "/()", "/(?x)", "/((a))", "/(\xC3\xA9)", "/{a",
                                         "/a}", "/\\", "/:id/:id", "/:a??", "/{a{b}}", "/([)",
                                         "/(a)(b)(?<0>c)", "/(\\m)", "/(\\Qa\\E)"));

TEST(PatternErrors, OtherComponents) {
  const auto error_of = [](UrlPatternInit init) { return UrlPattern::create(init).has_value(); };
  UrlPatternInit bad_protocol;
  bad_protocol.protocol = "ht tp";
  EXPECT_FALSE(error_of(bad_protocol));
  UrlPatternInit bad_host;
  bad_host.hostname = "exa mple.com";
  EXPECT_FALSE(error_of(bad_host));
  UrlPatternInit bad_ipv6;
  bad_ipv6.hostname = "[::g]";
  EXPECT_FALSE(error_of(bad_ipv6));
  UrlPatternInit bad_port;
  bad_port.port = "99999";
  EXPECT_FALSE(error_of(bad_port));
  UrlPatternInit bad_base;
  bad_base.base_url = "not a url";
  EXPECT_FALSE(error_of(bad_base));
  EXPECT_FALSE(UrlPattern::create("/relative/:path").has_value());
}

struct ComponentStrings {
  std::string pattern;
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

void PrintTo(const ComponentStrings& c, std::ostream* os) {
  *os << c.pattern;
}

class ConstructorStringTest : public testing::TestWithParam<ComponentStrings> {};

TEST_P(ConstructorStringTest, NormalizesComponents) {
  const ComponentStrings& c = GetParam();
  const auto pattern = UrlPattern::create(c.pattern);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(pattern->protocol(), c.protocol);
  EXPECT_EQ(pattern->username(), c.username);
  EXPECT_EQ(pattern->password(), c.password);
  EXPECT_EQ(pattern->hostname(), c.hostname);
  EXPECT_EQ(pattern->port(), c.port);
  EXPECT_EQ(pattern->pathname(), c.pathname);
  EXPECT_EQ(pattern->search(), c.search);
  EXPECT_EQ(pattern->hash(), c.hash);
}

INSTANTIATE_TEST_SUITE_P(
    Standard, ConstructorStringTest,
    testing::Values(ComponentStrings{"https://example.com/:category/*", "https", "*", "*",
                                     "example.com", "", "/:category/*", "*", "*"},
                    ComponentStrings{
                        "http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews",
                        "http{s}?", "*", "*", "{:subdomain.}?shop.example", "",
                        "/products/:id([0-9]+)", "", "reviews"},
                    ComponentStrings{"https://example.com/books/:id", "https", "*", "*",
                                     "example.com", "", "/books/:id", "*", "*"},
                    ComponentStrings{"https://EXAMPLE.com:443/", "https", "*", "*", "example.com",
                                     "", "/", "*", "*"},
                    ComponentStrings{"https://*:*", "https", "*", "*", "*", "*", "*", "*", "*"},
                    ComponentStrings{"https://user\\:pass@b\xC3\xBC"
                                     "cher.example:8080/a b?q=1#f",
                                     "https", "user", "pass", "xn--bcher-kva.example", "8080",
                                     "/a%20b", "q=1", "f"},
                    ComponentStrings{"https://[\\:\\:1]:8080/x", "https", "*", "*", "[\\:\\:1]",
                                     "8080", "/x", "*", "*"},
                    // Unescaped, ":user" would be a group name rather than the password separator.
                    ComponentStrings{"https://user:pass@example.com", "https", "user:pass", "*",
                                     "example.com", "", "*", "*", "*"},
                    ComponentStrings{"https://example.com?q", "https", "*", "*", "example.com", "",
                                     "/", "q", "*"},
                    ComponentStrings{"data\\:text/plain,:rest", "data", "*", "*", "", "",
                                     "text/plain,:rest", "*", "*"},
                    ComponentStrings{"https://example.com/foo/(.*)", "https", "*", "*",
                                     "example.com", "", "/foo/*", "*", "*"},
                    ComponentStrings{"https://example.com/:a(foo)/:b([^\\/]+?)", "https", "*", "*",
                                     "example.com", "", "/:a(foo)/:b", "*", "*"}));

struct NormalFormCase {
  std::string pathname;  // as written
  std::string normal;    // as the pattern reports it
};

class PathnameNormalFormTest : public testing::TestWithParam<NormalFormCase> {};

TEST_P(PathnameNormalFormTest, RegeneratesThePatternString) {
  UrlPatternInit init;
  init.pathname = GetParam().pathname;
  const auto pattern = UrlPattern::create(init);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(pattern->pathname(), GetParam().normal);
  // The normal form compiles to itself.
  init.pathname = pattern->pathname();
  const auto again = UrlPattern::create(init);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->pathname(), GetParam().normal);
}

INSTANTIATE_TEST_SUITE_P(
    Standard, PathnameNormalFormTest,
    testing::Values(
        NormalFormCase{"/foo/(.*)?", "/foo/*?"}, NormalFormCase{"/foo/(.*)*", "/foo/**"},
        NormalFormCase{"/foo{/bar}", "/foo/bar"}, NormalFormCase{"/foo/../bar", "/bar"},
        NormalFormCase{"/foo\\{", "/foo%7B"}, NormalFormCase{"/caf\xC3\xA9", "/caf%C3%A9"},
        NormalFormCase{"var x = 1;", "var%20x%20=%201;"}, NormalFormCase{"(foo)?(.*)", "(foo)?*"},
        NormalFormCase{"{:foo}{(.*)}", "{:foo}(.*)"},
        NormalFormCase{"{:foo}{(.*)bar}", ":foo{*bar}"},
        NormalFormCase{"{:foo}{bar(.*)}", ":foo{bar*}"},
        NormalFormCase{"{:foo}:bar(.*)", ":foo:bar(.*)"}, NormalFormCase{"{:foo}?(.*)", ":foo?*"},
        NormalFormCase{"{:foo\\.bar}", "{:foo.bar}"}, NormalFormCase{":foo\\bar", "{:foo}bar"},
        NormalFormCase{":foo{}?bar", "{:foo}bar"}, NormalFormCase{"*{}**?", "*(.*)?"},
        NormalFormCase{"*\\/*", "*/{*}"}, NormalFormCase{"/:foo\\bar", "{/:foo}bar"}));

class ConstructorStringErrorTest : public testing::TestWithParam<std::string> {};

TEST_P(ConstructorStringErrorTest, DoesNotCompile) {
  EXPECT_FALSE(UrlPattern::create(GetParam()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Standard, ConstructorStringErrorTest,
                         testing::Values("/foo", "example.com/foo", "data:foobar",
                                         "(caf\xC3\xA9)://foo", "{https://}example.com/foo",
                                         "(https://)example.com/foo",
                                         "https://{sub{.}}example.com/foo",
                                         "https://foo{{@}}example.com", "https://foo{@example.com",
                                         "https://[::1]:8080/x"));

struct MatchCase {
  std::string pattern;  // a constructor string
  std::string input;
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.pattern << " ~ " << c.input;
}

class MatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, MatchesLikeTheStandardSays) {
  const MatchCase& c = GetParam();
  const auto pattern = UrlPattern::create(c.pattern);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  const auto result = pattern->test(c.input);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Standard, MatchTest,
    testing::Values(
        MatchCase{"https://example.com/:category/*", "https://example.com/products/", true},
        MatchCase{"https://example.com/:category/*",
                  "https://example.com/blog/our-greatest-product-ever", true},
        MatchCase{"https://example.com/:category/*", "https://example.com/", false},
        MatchCase{"https://example.com/:category/*", "http://example.com/products/", false},
        MatchCase{"https://example.com/:category/*",
                  "https://example.com:8443/blog/our-greatest-product-ever", false},
        MatchCase{"http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews",
                  "https://shop.example/products/74205#reviews", true},
        MatchCase{"http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews",
                  "https://kathryn@voyager.shop.example/products/74656#reviews", true},
        MatchCase{"http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews",
                  "http://insecure.shop.example/products/1701#reviews", true},
        MatchCase{"http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews",
                  "https://shop.example/products/2000", false},
        MatchCase{"http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews",
                  "http://shop.example:8080/products/0#reviews", false},
        MatchCase{"http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews",
                  "https://nx.shop.example/products/01?speed=5#reviews", false},
        MatchCase{"http{s}?://{:subdomain.}?shop.example/products/:id([0-9]+)#reviews",
                  "https://shop.example/products/chair#reviews", false},
        MatchCase{"https://example.com/books/:id", "https://example.com/books/123", true},
        MatchCase{"https://example.com/books/:id", "https://example.com/books/123?x#y", true},
        MatchCase{"https://example.com/books/:id", "https://example.com/books/", false},
        MatchCase{"https://example.com/books/:id", "https://example.com/books/1/2", false},
        MatchCase{"https://*.example.org", "https://horses.example.org/", true},
        MatchCase{"https://*.example.org", "https://example.org/", false},
        MatchCase{"https://example.com/blog/:title", "https://example.com/blog/hello-world", true},
        MatchCase{"https://example.com/blog/:title", "https://example.com/blog/2012/02", false},
        MatchCase{"https://example.com/blog/:year(\\d+)/:month(\\d+)",
                  "https://example.com/blog/2012/02", true},
        MatchCase{"https://example.com/blog/:year(\\d+)/:month(\\d+)",
                  "https://example.com/blog/x/02", false},
        MatchCase{"https://example.com/products/:id?", "https://example.com/products", true},
        MatchCase{"https://example.com/products/:id?", "https://example.com/products/2", true},
        MatchCase{"https://example.com/products/:id?", "https://example.com/products/", false},
        MatchCase{"https://example.com/products/{:id}?", "https://example.com/products/", true},
        MatchCase{"https://example.com/products/*", "https://example.com/products/a/b", true},
        MatchCase{"https://example.com/:part+", "https://example.com/a/b/c", true},
        MatchCase{"https://example.com/:part+", "https://example.com/", false},
        MatchCase{"https://example.com/x/:part*", "https://example.com/x", true},
        MatchCase{"https://example.com/x/:part*", "https://example.com/x/a/b", true},
        MatchCase{"https://example.com/a{/b}?/c", "https://example.com/a/c", true},
        MatchCase{"https://example.com/a{/b}?/c", "https://example.com/a/b/c", true},
        MatchCase{"https://example.com/a{/b}?/c", "https://example.com/a/x/c", false},
        MatchCase{"https://example.com/:f.:ext(jpe?g)", "https://example.com/photo.jpeg", true},
        MatchCase{"https://example.com/:f.:ext(jpe?g)", "https://example.com/photo.png", false},
        MatchCase{"https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9", true},
        MatchCase{"https://example.com/a/../b", "https://example.com/b", true},
        MatchCase{"https://example.com/FOO", "https://example.com/foo", false},
        MatchCase{"https://example.com/*\\?q=:v", "https://example.com/x?q=1", true},
        MatchCase{"https://example.com/*\\?q=:v", "https://example.com/x?r=1", false},
        // Unescaped, the "?" makes the wildcard optional and the rest belongs to the path.
        MatchCase{"https://example.com/*?q=:v", "https://example.com/q=1", true},
        MatchCase{"https://example.com/*?q=:v", "https://example.com/x?q=1", false},
        MatchCase{"https://example.com:8080/*", "https://example.com:8080/x", true},
        MatchCase{"http://example.com:443/*", "http://example.com:443/x", true},
        MatchCase{"http://example.com:443/*", "http://example.com/x", false},
        MatchCase{"https://example.com:443/*", "https://example.com/x", true},
        MatchCase{"https://example.com:8080/*", "https://example.com/x", false},
        MatchCase{"https://[\\:\\:1]/*", "https://[0::1]/x", true},
        MatchCase{"data\\:*", "data:text/plain,hello", true},
        MatchCase{"http://[:address]/", "http://[::1]/", true},
        MatchCase{"http://[\\:\\:AB\\::num]/", "http://[::ab:1]/", true},
        MatchCase{"https://(sub.)?example.com/foo", "https://example.com/foo", true},
        MatchCase{"https://(sub.)?example(.com/)foo", "https://example.com/foo", false},
        MatchCase{"data\\:text/javascript,let x = 100/:tens?5;",
                  "data:text/javascript,let x = 100/5;", true},
        MatchCase{"foo://bar", "foo://bad_url_browser_interop", false},
        MatchCase{"https://example.com/([[a-z]--a])", "https://example.com/z", true},
        MatchCase{"https://example.com/([[a-z]--a])", "https://example.com/a", false},
        MatchCase{"https://example.com/*", "not a url", false}));

TEST(UrlPatternOptions, IgnoreCaseAppliesToPathSearchAndHash) {
  UrlPatternInit init;
  init.pathname = "/Letters/:id";
  init.search = "Draft=1";
  const auto sensitive = UrlPattern::create(init);
  const auto insensitive = UrlPattern::create(init, {.ignore_case = true});
  ASSERT_TRUE(sensitive && insensitive);
  EXPECT_EQ(sensitive->test("https://x.example/letters/7?draft=1"), false);
  EXPECT_EQ(insensitive->test("https://x.example/letters/7?draft=1"), true);
  EXPECT_EQ(insensitive->test("https://x.example/letters/7/8?draft=1"), false);
}

TEST(UrlPatternInit, BaseUrlFillsAndResolves) {
  auto init = parse_constructor_string("../admin/*");
  ASSERT_TRUE(init.has_value());
  EXPECT_FALSE(init->protocol.has_value());
  init->base_url = "https://discussion.example/forum/?page=2";
  const auto pattern = UrlPattern::create(*init);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(pattern->protocol(), "https");
  EXPECT_EQ(pattern->hostname(), "discussion.example");
  EXPECT_EQ(pattern->pathname(), "/admin/*");
  EXPECT_EQ(pattern->search(), "*");
  EXPECT_EQ(pattern->test("https://discussion.example/admin/"), true);
  EXPECT_EQ(pattern->test("https://edd:librarian@discussion.example/admin/update?id=1"), true);
  EXPECT_EQ(pattern->test("https://discussion.example/forum/admin/"), false);
  EXPECT_EQ(pattern->test("http://discussion.example:8080/admin/update?id=1"), false);
}

TEST(UrlPatternTest, ResolvesInputAgainstBase) {
  const auto pattern = UrlPattern::create("https://example.com/books/:id");
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(pattern->test("/books/7", "https://example.com/shelf/"), true);
  EXPECT_EQ(pattern->test("/books/7", "https://other.example/"), false);
  EXPECT_EQ(pattern->test("/books/7", std::string_view("not a base")), false);
  EXPECT_EQ(pattern->test("/books/7"), false);
}

TEST(ParseConstructorString, LeavesUnwrittenComponentsAbsent) {
  const auto init = parse_constructor_string("https://app.scrivan.example/*");
  ASSERT_TRUE(init.has_value());
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->hostname, "app.scrivan.example");
  EXPECT_EQ(init->port, "");
  EXPECT_EQ(init->pathname, "/*");
  EXPECT_FALSE(init->username.has_value());
  EXPECT_FALSE(init->search.has_value());
  EXPECT_FALSE(init->hash.has_value());
}

TEST(UrlPatternSharing, CopiesShareOneCompiledPattern) {
  auto pattern = UrlPattern::create("https://app.scrivan.example/*");
  ASSERT_TRUE(pattern.has_value());
  const auto shared = std::make_shared<const UrlPattern>(std::move(*pattern));
  const UrlPattern copy = *shared;
  EXPECT_EQ(&copy.pathname(), &shared->pathname());
  EXPECT_EQ(copy.test("https://app.scrivan.example/x"), true);
}

struct OriginCase {
  std::string input;
  bool matches;
};

void PrintTo(const OriginCase& c, std::ostream* os) {
  *os << c.input;
}

class ServiceOriginPatternTest : public testing::TestWithParam<OriginCase> {};

TEST_P(ServiceOriginPatternTest, AdmitsOnlyTheServiceOrigin) {
  const auto pattern = compile_with_origin_defaults("https://app.scrivan.example/*");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  const auto result = pattern->test(GetParam().input);
  // An error counts as no match; none is expected for these addresses.
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, GetParam().matches);
  if (const auto parsed = parse_absolute_url(GetParam().input)) {
    EXPECT_EQ(pattern->test(*parsed), result);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ServiceOriginPatternTest,
    testing::Values(OriginCase{"https://app.scrivan.example/", true},
                    OriginCase{"https://app.scrivan.example", true},
                    OriginCase{"https://app.scrivan.example/letters/42?draft=1#top", true},
                    OriginCase{"https://APP.Scrivan.Example/x", true},
                    OriginCase{"https://app.scrivan.example:443/x", true},
                    OriginCase{"https://someone@app.scrivan.example/", true},
                    // User-info tricks: the real host follows the "@".
                    OriginCase{"https://app.scrivan.example@evil.example/", false},
                    OriginCase{"https://app.scrivan.example:443@evil.example/", false},
                    OriginCase{"https://app.scrivan.example%40evil.example/",
                               false},  // not even a URL
                    OriginCase{"https://evil.example/app.scrivan.example/", false},
                    OriginCase{"https://evil.example/?https://app.scrivan.example/", false},
                    OriginCase{"https://evil.example/#app.scrivan.example", false},
                    // Longer hosts that begin or end with the service host.
                    OriginCase{"https://app.scrivan.example.evil.example/", false},
                    OriginCase{"https://app.scrivan.examplex/", false},
                    OriginCase{"https://xapp.scrivan.example/", false},
                    OriginCase{"https://sub.app.scrivan.example/", false},
                    // Another port or scheme.
                    OriginCase{"https://app.scrivan.example:8443/", false},
                    OriginCase{"https://app.scrivan.example:80/", false},
                    OriginCase{"http://app.scrivan.example/", false},
                    OriginCase{"wss://app.scrivan.example/", false},
                    OriginCase{"file://app.scrivan.example/", false},
                    // IDN look-alikes: Cyrillic a, and a fullwidth full stop that maps to "."; the
                    // latter normalises to the real host and so is the real origin.
                    OriginCase{"https://\xD0\xB0pp.scrivan.example/", false},
                    OriginCase{"https://app.scr\xC4\xB1van.example/", false},
                    OriginCase{"https://app\xEF\xBC\x8Escrivan.example/", true}));

TEST(ServiceOriginPattern, DefaultsWidenSearchHashAndBarePath) {
  for (std::string_view text : {"https://app.scrivan.example", "https://app.scrivan.example/",
                                "https://app.scrivan.example/*"}) {
    const auto pattern = compile_with_origin_defaults(text);
    ASSERT_TRUE(pattern.has_value()) << text << ": " << pattern.error();
    EXPECT_EQ(pattern->pathname(), text.ends_with("/*") ? "/*" : "*") << text;
    EXPECT_EQ(pattern->search(), "*") << text;
    EXPECT_EQ(pattern->hash(), "*") << text;
    EXPECT_EQ(pattern->test("https://app.scrivan.example/a/b?c#d"), true) << text;
  }
}

}  // namespace
}  // namespace scrivan::url
