/*
 * Declares one function per kind of component text, each returning the canonical form or an error
 * message. Those that need only the value share one signature, so they can be handed to
 * compile_component as callbacks.
 */
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace scrivan::url::detail {

// Encoding callbacks for the fixed text of each URL pattern component.
std::expected<std::string, std::string> canonicalize_protocol(std::string_view value);
std::expected<std::string, std::string> canonicalize_username(std::string_view value);
std::expected<std::string, std::string> canonicalize_password(std::string_view value);
std::expected<std::string, std::string> canonicalize_hostname(std::string_view value);
std::expected<std::string, std::string> canonicalize_ipv6_hostname(std::string_view value);
// The protocol decides which port is a default and thus becomes empty; without one, the number is
// kept.
std::expected<std::string, std::string> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol = {});
std::expected<std::string, std::string> canonicalize_pathname(std::string_view value);
std::expected<std::string, std::string> canonicalize_opaque_pathname(std::string_view value);
std::expected<std::string, std::string> canonicalize_search(std::string_view value);
std::expected<std::string, std::string> canonicalize_hash(std::string_view value);

}  // namespace scrivan::url::detail
