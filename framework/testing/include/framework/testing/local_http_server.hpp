// Test servers for the HTTP client and its users.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace scrivan::framework::testing {

// A body of the given size whose bytes depend on their position.
inline std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>('0' + i % 61);
  return text;
}

// A small HTTP/1.1 server for tests of the HTTP client and its users, on a loopback port:
//   "/status/N"   answers N with a four-byte body
//   "/hops/N"     redirects N times (relative locations) before answering 200
//   "/moved/P"    answers 301 with the location P (for example "/moved/status/404")
//   "/off-site/P" answers 302 with the same server under the name "localhost" (another origin)
//   "/echo-headers" answers with the request's header lines as its body
//   "/slow"       answers after two seconds
//   "/slow-head"  sends its head one header line every 100 ms for a second
//   "/stalled"    sends its head and ten bytes of a 1 MB body, then nothing for two seconds
//   "/trickle/N"  sends N pieces of 1,000 bytes, 150 ms apart (Content-Length announced)
//   "/cut"        announces 100 bytes, sends 50 and closes
//   "/large/N"    sends N bytes of a repeating pattern
//   "/echo"       answers with the request's head as its body
class LocalHttpServer {
 public:
  LocalHttpServer() {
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
  ~LocalHttpServer() {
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
    } else if (path.starts_with("/moved/")) {
      send_text(connection, "HTTP/1.1 301 Moved Permanently\r\nLocation: " + path.substr(6) +
                                "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    } else if (path.starts_with("/off-site/")) {
      const auto host_at = request.find("\r\nHost: 127.0.0.1:");
      const auto port =
          request.substr(host_at + 18, request.find("\r\n", host_at + 2) - host_at - 18);
      send_text(connection, "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + port +
                                path.substr(9) +
                                "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/echo-headers") {
      const auto first_end = request.find("\r\n") + 2;
      const auto lines = request.substr(first_end, request.find("\r\n\r\n") + 2 - first_end);
      send_text(connection, head("200 OK", lines.size()) + lines);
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
    } else if (path == "/echo") {
      send_text(connection, head("200 OK", request.size()) + request);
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

}  // namespace scrivan::framework::testing
