/*
 * Exercises the HTTP client against a local server whose paths select the behaviour, such as a
 * number of redirects, a stall or a body of a given size. A request has two steps: http_get
 * returns once the head is there, and the body is then drained from the response by read_body into
 * a sink or by copy_body_to_file into a file. Either step can fail, and the error is a text. The
 * tests on timeouts use a client with a 300 ms limit so that they end quickly.
 */
#include "framework/http_client.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "framework/testing/local_http_server.hpp"
#include "print_result.hpp"

namespace scrivan::framework {
namespace {

using std::chrono::milliseconds;
using testing::LocalHttpServer;
using testing::pattern;

// The error is wrapped anew because the two Result types differ. The body is left unread.
Result<long> status_of(const HttpClient& client, const std::string& url) {
  auto response = http_get(client, url);
  if (!response)
    return std::unexpected(response.error());
  return response->status;
}

// A sink that keeps every piece.
HttpBodySink append_to(std::string& body) {
  // The sink holds a reference, so the string must outlive the transfer.
  return [&body](std::string_view piece) -> Result<void> {
    body += piece;
    return {};
  };
}

TEST(HttpClient, ReportsTheFinalStatusWhateverItIs) {
  LocalHttpServer server;
  const auto client = build_http_client();
  ASSERT_TRUE(client);
  // 404 and 503 are ordinary responses here; an error is kept for requests that brought no
  // response.
  for (const long status : {200L, 204L, 404L, 503L})
    EXPECT_EQ(status_of(*client, server.url("/status/" + std::to_string(status))),
              Result<long>(status));
}

// The path counts down with each redirect: /hops/10 ends at /hops/0 after ten, and the response's
// url is that last address, not the one asked for. One more redirect exceeds the default limit and
// gives an error in place of a response.
TEST(HttpClient, FollowsTenRedirectsAndRefusesTheEleventh) {
  LocalHttpServer server;
  const auto client = *build_http_client();
  auto ten = http_get(client, server.url("/hops/10"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->url, server.url("/hops/0"));
  const auto eleven = http_get(client, server.url("/hops/11"));
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().find("redirect"), std::string::npos) << eleven.error();
}

TEST(HttpClient, TimesOutAndReportsTransportFailures) {
  LocalHttpServer server;
  // The settings are the timeout and the highest number of redirects.
  const auto quick = *build_http_client({milliseconds(300), 10});
  for (const auto* path : {"/slow", "/slow-head"}) {
    const auto slow = http_get(quick, server.url(path));
    ASSERT_FALSE(slow) << path;
    EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();
  }
  // A scheme other than HTTP and a text that is no URL both come back as errors.
  EXPECT_FALSE(http_get(quick, "file:///etc/hostname"));
  EXPECT_FALSE(http_get(quick, "not a url"));
}

// The announced length is 1,000,000 bytes, which never arrive in full. If http_get waited for the
// body, the 300 ms timeout would turn this into an error.
TEST(HttpClient, ReturnsTheHeadWithoutWaitingForTheBody) {
  LocalHttpServer server;
  const auto quick = *build_http_client({milliseconds(300), 10});
  const auto started = std::chrono::steady_clock::now();
  auto response = http_get(quick, server.url("/stalled"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("content-length"), std::optional<std::string_view>("1000000"));
  EXPECT_EQ(response->header("X-Absent"), std::nullopt);
  // Well above the timeout, to leave room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1'000));
}

TEST(HttpClient, TimesOutOnAStalledBody) {
  LocalHttpServer server;
  const auto quick = *build_http_client({milliseconds(300), 10});
  auto response = http_get(quick, server.url("/stalled"));
  ASSERT_TRUE(response) << response.error();
  std::string body;
  const auto read = read_body(*response, append_to(body));
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("timed out"), std::string::npos) << read.error();
  // The ten bytes that came before the stall have already gone to the sink and stay there, so a
  // caller must expect partial data after a failure.
  EXPECT_EQ(body, "0123456789");
}

// Each wait of 150 ms is below the 300 ms limit and starts a new count. A limit on the whole
// transfer would end this one after about two pieces.
TEST(HttpClient, TheTimeoutAppliesToEachWaitForBodyData) {
  LocalHttpServer server;
  // Six pieces 150 ms apart take about 900 ms in all, three times the timeout.
  const auto quick = *build_http_client({milliseconds(300), 10});
  auto response = http_get(quick, server.url("/trickle/6"));
  ASSERT_TRUE(response) << response.error();
  std::string body;
  const auto read = read_body(*response, append_to(body));
  // On success the result is the number of bytes passed on, here six times 1,000.
  ASSERT_EQ(read, Result<std::uint64_t>(6'000));
  EXPECT_EQ(body, std::string(1'000, 'a') + std::string(1'000, 'b') + std::string(1'000, 'c') +
                      std::string(1'000, 'd') + std::string(1'000, 'e') + std::string(1'000, 'f'));
}

TEST(HttpClient, ABodyCutShortIsAnError) {
  LocalHttpServer server;
  const auto client = *build_http_client();
  auto response = http_get(client, server.url("/cut"));
  ASSERT_TRUE(response) << response.error();
  const auto read = read_body(*response, [](std::string_view) -> Result<void> { return {}; });
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().empty());
}

// The sink's own text comes back unchanged, and the sink is not called again after it has failed,
// though most of the 3,000,000 bytes are still to come.
TEST(HttpClient, ASinkErrorEndsTheTransferWithItsText) {
  LocalHttpServer server;
  const auto client = *build_http_client();
  auto response = http_get(client, server.url("/large/3000000"));
  ASSERT_TRUE(response) << response.error();
  int pieces = 0;
  const auto read = read_body(*response, [&](std::string_view) -> Result<void> {
    ++pieces;
    return std::unexpected(std::string("disk full"));
  });
  EXPECT_EQ(read, Result<std::uint64_t>(std::unexpected(std::string("disk full"))));
  EXPECT_EQ(pieces, 1);
}

TEST(HttpClient, CopiesALargeBodyToAFileAsItArrives) {
  LocalHttpServer server;
  const auto client = *build_http_client();
  // Size 0 checks that an empty body is a success with a count of 0; the largest one cannot arrive
  // in a single piece.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5'000'000}}) {
    auto response = http_get(client, server.url("/large/" + std::to_string(size)));
    ASSERT_TRUE(response) << response.error();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_TRUE(file);
    ASSERT_EQ(copy_body_to_file(*response, file.get()), Result<std::uint64_t>(size));
    // C streams need a repositioning between writing and reading, and the data is read from the
    // start.
    std::rewind(file.get());
    std::string written(size, '\0');
    EXPECT_EQ(std::fread(written.data(), 1, size, file.get()), size);
    EXPECT_EQ(written, pattern(size));
  }
}

TEST(HttpClient, ReportsAFileWriteErrorWithTheSystemText) {
  LocalHttpServer server;
  const auto client = *build_http_client();
  auto response = http_get(client, server.url("/large/100000"));
  ASSERT_TRUE(response) << response.error();
  // Writes to /dev/full fail with ENOSPC once the stream's buffer is flushed, which makes a full
  // disk repeatable.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "wb"), std::fclose);
  ASSERT_TRUE(full);
  EXPECT_EQ(copy_body_to_file(*response, full.get()),
            Result<std::uint64_t>(std::unexpected(std::string(std::strerror(ENOSPC)))));
}

TEST(HttpClient, SendsTheRequestHeadersAndRefusesHeadersThatWouldSplitTheRequest) {
  LocalHttpServer server;
  const auto client = *build_http_client();
  HttpRequestOptions options{{{"Accept", "application/json"}, {"X-Token", "a b"}}, std::nullopt};
  auto response = http_get(client, server.url("/echo"), options);
  ASSERT_TRUE(response) << response.error();
  std::string head;
  ASSERT_TRUE(read_body(*response, [&](std::string_view piece) -> Result<void> {
    head += piece;
    return {};
  }));
  // The server sends the request head back as the body. The line breaks on both sides make sure
  // that a whole header line is matched.
  EXPECT_NE(head.find("\r\nAccept: application/json\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nX-Token: a b\r\n"), std::string::npos) << head;
  // One has a line break in its value, which would add a second header, the other a colon in its
  // name. The error quotes the name only, as in "invalid HTTP header X-A" for the first.
  for (const auto& bad : {HttpHeader{"X-A", "1\r\nX-B: 2"}, HttpHeader{"X-A: 1", "2"}}) {
    auto refused = http_get(client, server.url("/echo"), HttpRequestOptions{{bad}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid HTTP header " + bad.name);
  }
}

struct HeaderCase {
  const char* path;
  // Whether Authorization and cookie should still be there in the request that reaches the end of
  // the path.
  bool credentials_arrive;
};

class RequestHeaders : public ::testing::TestWithParam<HeaderCase> {};

// Credentials reach only the first URL's origin; other headers follow every redirect.
TEST_P(RequestHeaders, KeepCredentialsOnTheirOrigin) {
  LocalHttpServer server;
  const auto client = *build_http_client();
  // The lowercase cookie checks that credential headers are recognised whatever their case.
  const HttpRequestOptions options{
      {{"Authorization", "Bearer secret"}, {"cookie", "a=1"}, {"X-Check", "kept"}}, std::nullopt};
  auto response = http_get(client, server.url(GetParam().path), options);
  ASSERT_TRUE(response) << response.error();
  std::string body;
  ASSERT_TRUE(read_body(*response, append_to(body)));
  EXPECT_NE(body.find("X-Check: kept\r\n"), std::string::npos) << body;
  EXPECT_EQ(body.find("Authorization: Bearer secret\r\n") != std::string::npos,
            GetParam().credentials_arrive)
      << body;
  EXPECT_EQ(body.find("cookie: a=1\r\n") != std::string::npos, GetParam().credentials_arrive)
      << body;
}

// The last path redirects once more after leaving the origin: credentials dropped on the way must
// not return.
INSTANTIATE_TEST_SUITE_P(Cases, RequestHeaders,
                         ::testing::Values(HeaderCase{"/echo-headers", true},
                                           HeaderCase{"/moved/echo-headers", true},
                                           HeaderCase{"/off-site/echo-headers", false},
                                           HeaderCase{"/off-site/moved/echo-headers", false}));

// A redirect limit of 0 is valid, whereas a timeout of 0 is refused.
TEST(HttpClient, RefusesSettingsWithoutATimeoutOrWithNegativeRedirects) {
  EXPECT_FALSE(build_http_client({milliseconds(0), 10}));
  EXPECT_FALSE(build_http_client({milliseconds(100), -1}));
  EXPECT_TRUE(build_http_client({milliseconds(100), 0}));
}

}  // namespace
}  // namespace scrivan::framework
