// The content-security policy text of the application.
#pragma once

#include <string>

namespace scrivan::config {

// 16 directives joined by "; ", their sources by one blank, hosts from the build values.
std::string build_content_security_policy();

}  // namespace scrivan::config
