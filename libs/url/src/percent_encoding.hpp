/*
 * Declares byte-wise percent-encoding, driven by a choice of encode set, and its decoding
 * counterpart; percent_encode_byte appends to the caller's string, while the whole-string
 * functions return new ones.
 */
#pragma once

#include <string>
#include <string_view>

#include "url/utf8.hpp"

namespace scrivan::url::detail {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component };

// The value of a hexadecimal digit, or -1.
int hex_value(char c);

bool in_encode_set(unsigned char byte, EncodeSet set);
void percent_encode_byte(unsigned char byte, EncodeSet set, std::string& out);
std::string percent_encode(std::string_view input, EncodeSet set);
std::string percent_decode(std::string_view input);

}  // namespace scrivan::url::detail
