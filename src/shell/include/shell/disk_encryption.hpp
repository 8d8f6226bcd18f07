// The page's question whether the machine's disks are encrypted.
#pragma once

#include <optional>

namespace scrivan::shell {

// True or false, or nothing when it cannot be told (the page receives null). UI thread.
std::optional<bool> is_full_disk_encryption_enabled();

}  // namespace scrivan::shell
