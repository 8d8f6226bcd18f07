/*
 * Passes on the platform layer's optional answer about full-disk encryption unchanged.
 */
#include "shell/disk_encryption.hpp"

#include "platform/disk_encryption.hpp"

namespace scrivan::shell {

std::optional<bool> is_full_disk_encryption_enabled() {
  return platform::full_disk_encryption_enabled();
}

}  // namespace scrivan::shell
