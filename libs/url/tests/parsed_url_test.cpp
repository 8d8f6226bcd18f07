#include "url/parsed_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace scrivan::url {
namespace {

struct HrefCase {
  std::string input;
  std::string base;                 // "" for none
  std::optional<std::string> href;  // nullopt: the input must not parse
};

void PrintTo(const HrefCase& c, std::ostream* os) {
  *os << c.input << " against " << c.base;
}

class HrefTest : public testing::TestWithParam<HrefCase> {};

TEST_P(HrefTest, ParsesToExpectedSerialization) {
  const HrefCase& c = GetParam();
  std::optional<ParsedUrl> base;
  if (!c.base.empty()) {
    auto parsed_base = parse_absolute_url(c.base);
    ASSERT_TRUE(parsed_base.has_value()) << parsed_base.error();
    base = *parsed_base;
  }
  const auto parsed = parse_url(c.input, base ? &*base : nullptr);
  if (!c.href) {
    EXPECT_FALSE(parsed.has_value()) << parsed->href();
    return;
  }
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->href(), *c.href);
  // A serialization parses back to itself.
  const auto reparsed = parse_absolute_url(parsed->href());
  ASSERT_TRUE(reparsed.has_value()) << reparsed.error();
  EXPECT_EQ(reparsed->href(), parsed->href());
}

const HrefCase kSchemeCases[] = {
    {"HTTPS://Example.COM/", "", "https://example.com/"},
    {"https://example.com", "", "https://example.com/"},
    {"  \t https://exa\nmple.com/a\tb \x01", "", "https://example.com/ab"},
    {"http:example.com/", "", "http://example.com/"},
    {"https:\\\\example.com\\a\\b", "", "https://example.com/a/b"},
    {"http:/\\/\\example.com", "", "http://example.com/"},
    {"ws://example.com:80/chat", "", "ws://example.com/chat"},
    {"ftp://example.com:21/", "", "ftp://example.com/"},
    {"non-spec:/.//p", "", "non-spec:/.//p"},
    {"non-spec:/..//p", "", "non-spec:/.//p"},
    {"foo://ex ample.com/", "", std::nullopt},
    {"foo://EXAMPLE.com/\\x", "", "foo://EXAMPLE.com/\\x"},
    {"mailto:User@Example.com", "", "mailto:User@Example.com"},
    {"data:text/plain,hello world", "", "data:text/plain,hello world"},
    {"javascript:alert(1)", "", "javascript:alert(1)"},
    {"sc:\x01\x7F\xC3\xA9", "", "sc:%01%7F%C3%A9"},
    {"a+b-c.d:x", "", "a+b-c.d:x"},
    {"1http://example.com", "", std::nullopt},
    {"", "", std::nullopt},
    {"example.com", "", std::nullopt},
    {"https://", "", std::nullopt},
    {"https:///", "", std::nullopt},
    {"http://user@/", "", std::nullopt},
    {"sc://", "", "sc://"},
    {"sc:///x", "", "sc:///x"},
    {"sc://@/", "", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Schemes, HrefTest, testing::ValuesIn(kSchemeCases));

const HrefCase kHostCases[] = {
    // Domains and IDNA.
    {"https://EXAMPLE.com./", "", "https://example.com./"},
    {"https://ex%41mple.com/", "", "https://example.com/"},
    {"https://b\xC3\xBC"
     "cher.example/",
     "", "https://xn--bcher-kva.example/"},
    {"https://xn--bcher-kva.example/", "", "https://xn--bcher-kva.example/"},
    {"https://\xE2\x84\xAA.example/", "", "https://k.example/"},  // KELVIN SIGN maps to k
    {"https://fa\xC3\x9F.de/", "", "https://xn--fa-hia.de/"},     // nontransitional: keeps ß
    {"https://\xEF\xBC\xA1.com/", "", "https://a.com/"},          // fullwidth A
    {"https://xn--/", "", std::nullopt},
    {"https://xn--a.example/", "", std::nullopt},
    {"https://a\xE2\x80\x8D"
     "b.example/",
     "", std::nullopt},  // joiner outside its context
    {"https://a..b/", "", "https://a..b/"},
    {"https://-x-.example/", "", "https://-x-.example/"},
    {"https://a_b.example/", "", "https://a_b.example/"},
    {"https://exa mple.com/", "", std::nullopt},
    {"https://exa%20mple.com/", "", std::nullopt},
    {"https://exa%mple.com/", "", std::nullopt},
    {"https://exa<mple.com/", "", std::nullopt},
    {"https://exa^mple.com/", "", std::nullopt},
    {"https://exa|mple.com/", "", std::nullopt},
    {"https://%/", "", std::nullopt},
    {"https://\x7F.com/", "", std::nullopt},
    {"https://a%00b/", "", std::nullopt},
    // IPv4 forms.
    {"http://192.168.0.1/", "", "http://192.168.0.1/"},
    {"http://0xC0.0250.0.1/", "", "http://192.168.0.1/"},
    {"http://3232235521/", "", "http://192.168.0.1/"},
    {"http://192.11010049/", "", "http://192.168.0.1/"},
    {"http://192.168.1/", "", "http://192.168.0.1/"},
    {"http://0x7f.1/", "", "http://127.0.0.1/"},
    {"http://127.0.0.1./", "", "http://127.0.0.1/"},
    {"http://0/", "", "http://0.0.0.0/"},
    {"http://0x/", "", "http://0.0.0.0/"},
    {"http://4294967295/", "", "http://255.255.255.255/"},
    {"http://4294967296/", "", std::nullopt},
    {"http://256.0.0.1/", "", std::nullopt},
    {"http://1.2.3.4.5/", "", std::nullopt},
    {"http://1.2.3.09/", "", std::nullopt},
    {"http://0x100000000/", "", std::nullopt},
    {"http://foo.0x4/", "", std::nullopt},
    {"http://foo.09/", "", std::nullopt},
    {"http://1.2.3.4x/", "", "http://1.2.3.4x/"},
    {"http://%30%78%63%30%2e%30%32%35%30.01/", "", "http://192.168.0.1/"},
    {"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.0.0.1/", "", "http://127.0.0.1/"},
    {"sc://192.168.0.1/", "", "sc://192.168.0.1/"},
    {"sc://0x7f.1/", "", "sc://0x7f.1/"},
    // IPv6.
    {"http://[::1]/", "", "http://[::1]/"},
    {"http://[0:0:0:0:0:0:0:1]/", "", "http://[::1]/"},
    {"http://[2001:DB8:0:0:1:0:0:1]/", "", "http://[2001:db8::1:0:0:1]/"},
    {"http://[1:0:0:2:0:0:0:3]/", "", "http://[1:0:0:2::3]/"},
    {"http://[1:0::]/", "", "http://[1::]/"},
    {"http://[::]/", "", "http://[::]/"},
    {"http://[0:1:0:1:0:1:0:1]/", "", "http://[0:1:0:1:0:1:0:1]/"},
    {"http://[::ffff:192.168.0.1]/", "", "http://[::ffff:c0a8:1]/"},
    {"http://[::127.0.0.1]/", "", "http://[::7f00:1]/"},
    {"http://[1:2:3:4:5:6:7:8]:8080/", "", "http://[1:2:3:4:5:6:7:8]:8080/"},
    {"http://[1:2:3:4:5:6:7:8:9]/", "", std::nullopt},
    {"http://[1::2::3]/", "", std::nullopt},
    {"http://[:1]/", "", std::nullopt},
    {"http://[1:]/", "", std::nullopt},
    {"http://[12345::]/", "", std::nullopt},
    {"http://[::1.2.3.]/", "", std::nullopt},
    {"http://[::1.2.3.04]/", "", std::nullopt},
    {"http://[::1.2.3.256]/", "", std::nullopt},
    {"http://[1:2:3:4:5:6:7:1.2.3.4]/", "", std::nullopt},
    {"http://[::1]x/", "", std::nullopt},
    {"http://[::1/", "", std::nullopt},
    {"http://[::%31]/", "", std::nullopt},
    {"sc://[::1]/", "", "sc://[::1]/"},
    {"sc://[x]/", "", std::nullopt},
    // Opaque hosts keep case and encode only controls and non-ASCII.
    {"sc://Ex%41mple\xC3\xA9/", "", "sc://Ex%41mple%C3%A9/"},
    {"sc://a<b/", "", std::nullopt},
    {"sc://a%b/", "", "sc://a%b/"},
};
INSTANTIATE_TEST_SUITE_P(Hosts, HrefTest, testing::ValuesIn(kHostCases));

const HrefCase kPortAndUserinfoCases[] = {
    {"https://example.com:443/", "", "https://example.com/"},
    {"https://example.com:8443/", "", "https://example.com:8443/"},
    {"http://example.com:0000080/", "", "http://example.com/"},
    {"http://example.com:/", "", "http://example.com/"},
    {"http://example.com:65535/", "", "http://example.com:65535/"},
    {"http://example.com:65536/", "", std::nullopt},
    {"http://example.com:99999999999999999999/", "", std::nullopt},
    {"http://example.com:8a/", "", std::nullopt},
    {"http://example.com:-1/", "", std::nullopt},
    {"sc://host:443/", "", "sc://host:443/"},
    {"https://user:pass@example.com/", "", "https://user:pass@example.com/"},
    {"https://user:@example.com/", "", "https://user@example.com/"},
    {"https://:pass@example.com/", "", "https://:pass@example.com/"},
    {"https://@example.com/", "", "https://example.com/"},
    {"https://a@b@example.com/", "", "https://a%40b@example.com/"},
    {"https://u s:p:w@example.com/", "", "https://u%20s:p%3Aw@example.com/"},
    {"https://app.scrivan.example@evil.example/", "", "https://app.scrivan.example@evil.example/"},
    {"https://app.scrivan.example:443@evil.example/", "",
     "https://app.scrivan.example:443@evil.example/"},
    {"https://user@:443/", "", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(PortsAndUserinfo, HrefTest, testing::ValuesIn(kPortAndUserinfoCases));

const HrefCase kPathCases[] = {
    {"https://example.com/a/./b/../c", "", "https://example.com/a/c"},
    {"https://example.com/a/b/..", "", "https://example.com/a/"},
    {"https://example.com/a/b/.", "", "https://example.com/a/b/"},
    {"https://example.com/../../x", "", "https://example.com/x"},
    {"https://example.com/a/%2e%2E/b", "", "https://example.com/b"},
    {"https://example.com/a/.%2e/b", "", "https://example.com/b"},
    {"https://example.com/a/%2e/b", "", "https://example.com/a/b"},
    {"https://example.com/a/..%2f/b", "", "https://example.com/a/..%2f/b"},
    {"https://example.com/a b/\"<>`{}^?x", "", "https://example.com/a%20b/%22%3C%3E%60%7B%7D%5E?x"},
    {"https://example.com/caf\xC3\xA9", "", "https://example.com/caf%C3%A9"},
    {"https://example.com/%zz%41", "", "https://example.com/%zz%41"},
    {"https://example.com/\xFF", "", "https://example.com/%EF%BF%BD"},
    {"sc:/a/../../b", "", "sc:/b"},
    {"sc://host/a\\b", "", "sc://host/a\\b"},
    {"sc:/", "", "sc:/"},
    {"sc://host", "", "sc://host"},
    // Queries and fragments.
    {"https://example.com/?a b'\"<>#c d`\"<>", "",
     "https://example.com/?a%20b%27%22%3C%3E#c%20d%60%22%3C%3E"},
    {"sc://host/?a'b", "", "sc://host/?a'b"},
    {"https://example.com/?", "", "https://example.com/?"},
    {"https://example.com/#", "", "https://example.com/#"},
    {"https://example.com/#a#b?c", "", "https://example.com/#a#b?c"},
    {"https://example.com?x#y", "", "https://example.com/?x#y"},
    {"sc:opaque path?q#f", "", "sc:opaque path?q#f"},
    // A space that ends an opaque path right before "?" or "#" is kept as "%20".
    {"sc:a ?q", "", "sc:a%20?q"},
    {"sc:a #f", "", "sc:a%20#f"},
    {"sc:a  ?q", "", "sc:a %20?q"},
    {"sc:a b?q", "", "sc:a b?q"},
    {"sc:a ", "", "sc:a"},
    {"data:text/plain,x ?y#z", "", "data:text/plain,x%20?y#z"},
    {"javascript:alert(1) #x", "", "javascript:alert(1)%20#x"},
};
INSTANTIATE_TEST_SUITE_P(Paths, HrefTest, testing::ValuesIn(kPathCases));

const HrefCase kRelativeCases[] = {
    {"c", "https://example.com/a/b", "https://example.com/a/c"},
    {"../c", "https://example.com/a/b/d", "https://example.com/a/c"},
    {"/c", "https://example.com/a/b", "https://example.com/c"},
    {"//other.example/c", "https://example.com/a/b", "https://other.example/c"},
    {"\\\\other.example\\c", "https://example.com/a/b", "https://other.example/c"},
    {"?q", "https://example.com/a/b?x#y", "https://example.com/a/b?q"},
    {"#f", "https://example.com/a/b?x#y", "https://example.com/a/b?x#f"},
    {"", "https://example.com/a/b?x#y", "https://example.com/a/b?x"},
    {"https:c", "https://example.com/a/b", "https://example.com/a/c"},
    {"http:c", "https://example.com/a/b", "http://c/"},
    {"index.html", "https://app.scrivan.example/", "https://app.scrivan.example/index.html"},
    {"c", "sc://host/a/b", "sc://host/a/c"},
    {"/c", "sc://host/a/b", "sc://host/c"},
    {"#f", "sc:opaque", "sc:opaque#f"},
    {"c", "sc:opaque", std::nullopt},
    {"//h", "sc:/a", "sc://h"},
    {"..", "https://example.com/", "https://example.com/"},
};
INSTANTIATE_TEST_SUITE_P(Relative, HrefTest, testing::ValuesIn(kRelativeCases));

const HrefCase kFileCases[] = {
    {"file:///home/user/offline.html", "", "file:///home/user/offline.html"},
    {"file:/home/x", "", "file:///home/x"},
    {"file:home/x", "", "file:///home/x"},
    {"file://localhost/x", "", "file:///x"},
    {"file://LOCALHOST/x", "", "file:///x"},
    {"file://Server/share", "", "file://server/share"},
    {"file:///C|/x", "", "file:///C:/x"},
    {"file:///C:/../..", "", "file:///C:/"},
    {"file://C:/x", "", "file:///C:/x"},
    {"file:\\\\\\x\\y", "", "file:///x/y"},
    {"file://[::1]/x", "", "file://[::1]/x"},
    {"file://a b/", "", std::nullopt},
    {"file:", "", "file:///"},
    {"file:?q", "", "file:///?q"},
    {"x", "file:///a/b", "file:///a/x"},
    {"/x", "file:///C:/a/b", "file:///C:/x"},
    {"C|", "file:///a/b", "file:///C:"},
    {"D|/x", "file:///C:/a", "file:///D:/x"},
    {"D:/x", "file:///C:/a", "d:/x"},
    {"..", "file:///C:/", "file:///C:/"},
    {"?q", "file:///a?x", "file:///a?q"},
    {"//host/x", "file:///a", "file://host/x"},
};
INSTANTIATE_TEST_SUITE_P(Files, HrefTest, testing::ValuesIn(kFileCases));

struct ComponentCase {
  std::string input;
  std::string scheme, username, password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string pathname, search, hash, origin;
};

void PrintTo(const ComponentCase& c, std::ostream* os) {
  *os << c.input;
}

class ComponentTest : public testing::TestWithParam<ComponentCase> {};

TEST_P(ComponentTest, ExposesComponentsAndOrigin) {
  const ComponentCase& c = GetParam();
  const auto parsed = parse_absolute_url(c.input);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->scheme(), c.scheme);
  EXPECT_EQ(parsed->username(), c.username);
  EXPECT_EQ(parsed->password(), c.password);
  EXPECT_EQ(parsed->has_host(), c.host.has_value());
  EXPECT_EQ(parsed->host(), c.host.value_or(""));
  EXPECT_EQ(host_of(*parsed), c.host);
  EXPECT_EQ(parsed->port(), c.port);
  EXPECT_EQ(parsed->pathname(), c.pathname);
  EXPECT_EQ(parsed->search(), c.search);
  EXPECT_EQ(parsed->hash(), c.hash);
  EXPECT_EQ(parsed->origin(), c.origin);
}

const ComponentCase kComponentCases[] = {
    {"https://u:p@Example.com:8443/a/b?q=1#frag", "https", "u", "p", "example.com", 8443, "/a/b",
     "?q=1", "#frag", "https://example.com:8443"},
    {"https://app.scrivan.example/", "https", "", "", "app.scrivan.example", std::nullopt, "/", "",
     "", "https://app.scrivan.example"},
    {"http://[::1]:80/?#", "http", "", "", "[::1]", std::nullopt, "/", "", "", "http://[::1]"},
    {"ws://h:81", "ws", "", "", "h", 81, "/", "", "", "ws://h:81"},
    {"file:///tmp/x.html", "file", "", "", "", std::nullopt, "/tmp/x.html", "", "", "null"},
    {"sc://host:1/p", "sc", "", "", "host", 1, "/p", "", "", "null"},
    {"mailto:a@b", "mailto", "", "", std::nullopt, std::nullopt, "a@b", "", "", "null"},
    {"blob:https://example.com:8080/uuid", "blob", "", "", std::nullopt, std::nullopt,
     "https://example.com:8080/uuid", "", "", "https://example.com:8080"},
    {"blob:sc://host/uuid", "blob", "", "", std::nullopt, std::nullopt, "sc://host/uuid", "", "",
     "null"},
    {"blob:not a url", "blob", "", "", std::nullopt, std::nullopt, "not a url", "", "", "null"},
    {"sc:/.//p", "sc", "", "", std::nullopt, std::nullopt, "//p", "", "", "null"},
};
INSTANTIATE_TEST_SUITE_P(Components, ComponentTest, testing::ValuesIn(kComponentCases));

TEST(ParsedUrlEquality, ComparesBySerialization) {
  const auto a = parse_absolute_url("HTTPS://EXAMPLE.com:443/a/../b");
  const auto b = parse_absolute_url("https://example.com/b");
  const auto c = parse_absolute_url("https://example.com/b#x");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(*a == *c);
}

TEST(ParsedUrlErrors, NameTheInput) {
  const auto parsed = parse_absolute_url("https://exa mple.com/");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "invalid URL: invalid host: https://exa mple.com/");
  EXPECT_EQ(parse_absolute_url("index.html").error(), "invalid URL: missing scheme: index.html");
}

struct FilePathCase {
  std::string path;
  std::optional<std::string> href;
};

class FileUrlFromPathTest : public testing::TestWithParam<FilePathCase> {};

TEST_P(FileUrlFromPathTest, MakesFileUrl) {
  const FilePathCase& c = GetParam();
  const auto url = file_url_from_path(c.path);
  if (!c.href) {
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_FALSE(url.error().empty());
    return;
  }
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->href(), *c.href);
  EXPECT_EQ(url->scheme(), "file");
  EXPECT_EQ(host_of(*url), "");
}

const FilePathCase kFilePathCases[] = {
    {"/opt/scrivan/resources/offline.html", "file:///opt/scrivan/resources/offline.html"},
    {"/", "file:///"},
    {"/a b/c#d?e%f", "file:///a%20b/c%23d%3Fe%25f"},
    {"/C|/x", "file:///C%7C/x"},
    {"/a\\b", "file:///a%5Cb"},
    {"/caf\xC3\xA9/\xFF", "file:///caf%C3%A9/%FF"},
    {"/a/./b", "file:///a/b"},
    {"/a/b/", "file:///a/b/"},
    {"/a/../b", std::nullopt},
    {"offline.html", std::nullopt},
    {"", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Paths, FileUrlFromPathTest, testing::ValuesIn(kFilePathCases));

TEST(FileUrlFromPath, RelativePathErrorNamesPath) {
  EXPECT_EQ(file_url_from_path("res/offline.html").error(),
            "not an absolute path: res/offline.html");
}

}  // namespace
}  // namespace scrivan::url
