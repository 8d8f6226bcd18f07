#include "framework/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "print_result.hpp"

namespace scrivan::framework {
namespace {

using std::chrono::milliseconds;

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>('0' + i % 61);
  return text;
}

Result<long> status_of(const HttpClient& client, const std::string& url) {
  auto response = http_get(client, url);
  if (!response)
    return std::unexpected(response.error());
  return response->status;
}

// A small HTTP/1.1 server on a loopback port:
//   "/status/N"   answers N with a four-byte body
//   "/hops/N"     redirects N times (relative locations) before answering 200
//   "/slow"       answers after two seconds
//   "/slow-head"  sends its head one header line every 100 ms for a second
//   "/stalled"    sends its head and ten bytes of a 1 MB body, then nothing for two seconds
//   "/trickle/N"  sends N pieces of 1,000 bytes, 150 ms apart (Content-Length announced)
//   "/cut"        announces 100 bytes, sends 50 and closes
//   "/large/N"    sends N bytes of a repeating pattern
class LocalServer {
 public:
  LocalServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 16);
    thread_ = std::jthread([this] { serve(); });
  }
  ~LocalServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  void serve() {
    while (!stopping_) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0)
        return;
      std::thread([connection] { answer(connection); }).detach();
    }
  }

  static void send_text(int connection, std::string_view text) {
    ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
  }

  static std::string head(std::string_view status, std::size_t length) {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  }

  static void answer(int connection) {
    char buffer[4096] = {};
    const auto received = ::recv(connection, buffer, sizeof(buffer) - 1, 0);
    const std::string request(buffer, received > 0 ? static_cast<std::size_t>(received) : 0);
    const auto path = request.substr(4, request.find(' ', 4) - 4);
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    if (path.starts_with("/status/")) {
      send_text(connection, head(path.substr(8) + " Whatever", 4) + "body");
    } else if (path.starts_with("/hops/")) {
      const int hops = std::stoi(path.substr(6));
      send_text(connection, hops == 0
                                ? head("200 OK", 2) + "ok"
                                : "HTTP/1.1 302 Found\r\nLocation: " + std::to_string(hops - 1) +
                                      "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/slow") {
      pause(2000);
      send_text(connection, head("200 OK", 0));
    } else if (path == "/slow-head") {
      send_text(connection, "HTTP/1.1 200 OK\r\n");
      for (int line = 0; line < 10; ++line) {
        pause(100);
        send_text(connection, "X-Line: " + std::to_string(line) + "\r\n");
      }
      send_text(connection, "Content-Length: 0\r\n\r\n");
    } else if (path == "/stalled") {
      send_text(connection, head("200 OK", 1'000'000) + "0123456789");
      pause(2000);
    } else if (path.starts_with("/trickle/")) {
      const int pieces = std::stoi(path.substr(9));
      send_text(connection, head("200 OK", 1'000 * static_cast<std::size_t>(pieces)));
      for (int piece = 0; piece < pieces; ++piece) {
        pause(150);
        send_text(connection, std::string(1'000, static_cast<char>('a' + piece % 26)));
      }
    } else if (path == "/cut") {
      send_text(connection, head("200 OK", 100) + std::string(50, 'x'));
    } else if (path.starts_with("/large/")) {
      const std::size_t size = std::stoul(path.substr(7));
      send_text(connection, head("200 OK", size) + pattern(size));
    }
    ::close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::jthread thread_;
};

TEST(HttpClient, ReportsTheFinalStatusWhateverItIs) {
  LocalServer server;
  const auto client = build_http_client();
  ASSERT_TRUE(client);
  for (const long status : {200L, 204L, 404L, 503L})
    EXPECT_EQ(status_of(*client, server.url("/status/" + std::to_string(status))),
              Result<long>(status));
}

TEST(HttpClient, FollowsTenRedirectsAndRefusesTheEleventh) {
  LocalServer server;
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
  LocalServer server;
  const auto quick = *build_http_client({milliseconds(300), 10});
  for (const auto* path : {"/slow", "/slow-head"}) {
    const auto slow = http_get(quick, server.url(path));
    ASSERT_FALSE(slow) << path;
    EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();
  }
  EXPECT_FALSE(http_get(quick, "file:///etc/hostname"));
  EXPECT_FALSE(http_get(quick, "not a url"));
}

TEST(HttpClient, ReturnsTheHeadWithoutWaitingForTheBody) {
  LocalServer server;
  const auto quick = *build_http_client({milliseconds(300), 10});
  const auto started = std::chrono::steady_clock::now();
  auto response = http_get(quick, server.url("/stalled"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("content-length"), std::optional<std::string_view>("1000000"));
  EXPECT_EQ(response->header("X-Absent"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1'000));
}

TEST(HttpClient, TimesOutOnAStalledBody) {
  LocalServer server;
  const auto quick = *build_http_client({milliseconds(300), 10});
  auto response = http_get(quick, server.url("/stalled"));
  ASSERT_TRUE(response) << response.error();
  std::string body;
  const auto read = read_body(*response, [&](std::string_view piece) -> Result<void> {
    body += piece;
    return {};
  });
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("timed out"), std::string::npos) << read.error();
  EXPECT_EQ(body, "0123456789");
}

TEST(HttpClient, TheTimeoutAppliesToEachWaitForBodyData) {
  LocalServer server;
  // Six pieces 150 ms apart take about 900 ms in all, three times the timeout.
  const auto quick = *build_http_client({milliseconds(300), 10});
  auto response = http_get(quick, server.url("/trickle/6"));
  ASSERT_TRUE(response) << response.error();
  std::string body;
  const auto read = read_body(*response, [&](std::string_view piece) -> Result<void> {
    body += piece;
    return {};
  });
  ASSERT_EQ(read, Result<std::uint64_t>(6'000));
  EXPECT_EQ(body, std::string(1'000, 'a') + std::string(1'000, 'b') + std::string(1'000, 'c') +
                      std::string(1'000, 'd') + std::string(1'000, 'e') + std::string(1'000, 'f'));
}

TEST(HttpClient, ABodyCutShortIsAnError) {
  LocalServer server;
  const auto client = *build_http_client();
  auto response = http_get(client, server.url("/cut"));
  ASSERT_TRUE(response) << response.error();
  const auto read = read_body(*response, [](std::string_view) -> Result<void> { return {}; });
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().empty());
}

TEST(HttpClient, ASinkErrorEndsTheTransferWithItsText) {
  LocalServer server;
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
  LocalServer server;
  const auto client = *build_http_client();
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5'000'000}}) {
    auto response = http_get(client, server.url("/large/" + std::to_string(size)));
    ASSERT_TRUE(response) << response.error();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_TRUE(file);
    ASSERT_EQ(copy_body_to_file(*response, file.get()), Result<std::uint64_t>(size));
    std::rewind(file.get());
    std::string written(size, '\0');
    EXPECT_EQ(std::fread(written.data(), 1, size, file.get()), size);
    EXPECT_EQ(written, pattern(size));
  }
}

TEST(HttpClient, ReportsAFileWriteErrorWithTheSystemText) {
  LocalServer server;
  const auto client = *build_http_client();
  auto response = http_get(client, server.url("/large/100000"));
  ASSERT_TRUE(response) << response.error();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "wb"), std::fclose);
  ASSERT_TRUE(full);
  EXPECT_EQ(copy_body_to_file(*response, full.get()),
            Result<std::uint64_t>(std::unexpected(std::string(std::strerror(ENOSPC)))));
}

TEST(HttpClient, RefusesSettingsWithoutATimeoutOrWithNegativeRedirects) {
  EXPECT_FALSE(build_http_client({milliseconds(0), 10}));
  EXPECT_FALSE(build_http_client({milliseconds(100), -1}));
  EXPECT_TRUE(build_http_client({milliseconds(100), 0}));
}

}  // namespace
}  // namespace scrivan::framework
