/*
 * Reads a file to its end through a POSIX descriptor and returns its bytes, or nothing once
 * opening or reading fails.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace scrivan::platform {

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return std::nullopt;
  std::string content;
  std::array<char, 1 << 14> buffer{};
  ssize_t got = 0;
  while ((got = ::read(descriptor, buffer.data(), buffer.size())) != 0) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  // Still negative after a read error, so the part already read is dropped; an empty file gives an
  // empty string.
  if (got < 0)
    return std::nullopt;
  return content;
}

}  // namespace scrivan::platform
