#include "framework/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "print_result.hpp"

namespace scrivan::framework {
namespace {

// A small HTTP/1.1 server on a loopback port: "/status/N" answers N, "/hops/N" redirects N times
// before answering 200, "/slow" answers after two seconds.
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

  static void answer(int connection) {
    char buffer[4096] = {};
    const auto received = ::recv(connection, buffer, sizeof(buffer) - 1, 0);
    const std::string request(buffer, received > 0 ? static_cast<std::size_t>(received) : 0);
    const auto path = request.substr(4, request.find(' ', 4) - 4);
    std::string response;
    if (path.starts_with("/status/")) {
      response = "HTTP/1.1 " + path.substr(8) +
                 " Whatever\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbody";
    } else if (path.starts_with("/hops/")) {
      const int hops = std::stoi(path.substr(6));
      response = hops == 0 ? "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"
                           : "HTTP/1.1 302 Found\r\nLocation: /hops/" + std::to_string(hops - 1) +
                                 "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    } else if (path == "/slow") {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      response = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    }
    ::send(connection, response.data(), response.size(), MSG_NOSIGNAL);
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
    EXPECT_EQ(http_get(*client, server.url("/status/" + std::to_string(status))),
              Result<long>(status));
}

TEST(HttpClient, FollowsTenRedirectsAndRefusesTheEleventh) {
  LocalServer server;
  const auto client = *build_http_client();
  EXPECT_EQ(http_get(client, server.url("/hops/10")), Result<long>(200));
  const auto eleven = http_get(client, server.url("/hops/11"));
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().find("redirect"), std::string::npos) << eleven.error();
}

TEST(HttpClient, TimesOutAndReportsTransportFailures) {
  LocalServer server;
  const auto quick = *build_http_client({std::chrono::milliseconds(300), 10});
  const auto slow = http_get(quick, server.url("/slow"));
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().find("timed out"), std::string::npos) << slow.error();
  EXPECT_FALSE(http_get(quick, "file:///etc/hostname"));
  EXPECT_FALSE(http_get(quick, "not a url"));
}

}  // namespace
}  // namespace scrivan::framework
