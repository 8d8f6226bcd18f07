/*
 * Turns the host text of a URL into its serialized form, or nullopt when it is invalid. parse_host
 * picks the route: brackets lead to the IPv6 parser, opaque hosts are only checked and
 * percent-encoded, and other hosts are decoded, mapped to ASCII and checked for forbidden
 * characters. A domain whose last label is a number must then be a valid IPv4 address. Both
 * address kinds are parsed to numbers and written anew, so different spellings of one address give
 * the same text.
 */
#include "host.hpp"

#include <unicode/bytestream.h>
#include <unicode/idna.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

#include "percent_encoding.hpp"

namespace scrivan::url::detail {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// A "%" is refused because decoding has already taken place: "%2541" decodes once to "%41" and
// fails.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns at least one part, so callers may use back(). Empty parts are kept: "a." gives "a" and
// "".
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// An IPv4 number; values past 2^32 saturate, since every caller rejects them anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty())
    return std::nullopt;
  // The prefix sets the base: "0x1f" is hexadecimal and "017" octal, while a lone "0" stays
  // decimal. "0x" without digits counts as 0, and "08" fails as 8 is no octal digit.
  int radix = 10;
  if (input.size() >= 2 && (input.starts_with("0x") || input.starts_with("0X"))) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= radix)
      return std::nullopt;
    // The cap also prevents overflow, since 2^40 times 16 plus 15 still fits in 64 bits.
    value = std::min<std::uint64_t>(
        value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
        std::uint64_t{1} << 40);
  }
  return value;
}

// Looks at the last label, ignoring one trailing dot. Labels of digits count even when they are no
// valid number, so "a.08" goes to parse_ipv4 and is rejected instead of passing as a name.
bool ends_in_a_number(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1)
      return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit))
    return true;
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four numbers, the last of which fills all the bytes that remain. "192.168.257"
// has three, so 257 covers two bytes and the address is 192.168.1.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1)
    parts.pop_back();
  if (parts.size() > 4)
    return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number)
      return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255)
      return std::nullopt;
  }
  // 256 to the power of the bytes left for the last number: 256 with four numbers, 65536 with
  // three, 2^32 with one.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit)
    return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0)
      out += '.';
  }
  return out;
}

// Reads the dotted IPv4 tail of an IPv6 address into two pieces.
bool parse_ipv6_ipv4_tail(std::string_view input, std::size_t& pointer, Ipv6Address& address,
                          std::size_t& piece_index) {
  // The tail takes two pieces, so it can start at piece 6 at the latest.
  if (piece_index > 6)
    return false;
  int numbers_seen = 0;
  while (pointer < input.size()) {
    if (numbers_seen > 0) {
      if (input[pointer] != '.' || numbers_seen >= 4)
        return false;
      ++pointer;
    }
    if (pointer >= input.size() || !is_digit(input[pointer]))
      return false;
    int piece = -1;
    while (pointer < input.size() && is_digit(input[pointer])) {
      const int number = input[pointer] - '0';
      // A digit after a leading zero is refused, so "01" fails here although parse_ipv4 would read
      // it as octal.
      if (piece == 0)
        return false;
      piece = piece < 0 ? number : piece * 10 + number;
      if (piece > 255)
        return false;
      ++pointer;
    }
    // Two numbers share a piece, the first ending up in the high byte: 1 and 2 give 0x0102.
    address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4)
      ++piece_index;
  }
  return numbers_seen == 4;
}

// Fills the pieces from the left and notes in compress where "::" stood; the pieces after it are
// moved to the right end once the count is known.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // A leading colon is valid only as "::". Piece 0 stays zero, and the pieces after the gap start
  // at 1.
  if (!input.empty() && input[0] == ':') {
    if (input.size() < 2 || input[1] != ':')
      return std::nullopt;
    pointer = 2;
    ++piece_index;
    compress = piece_index;
  }
  while (pointer < input.size()) {
    if (piece_index == 8)
      return std::nullopt;
    // A colon here is the second of a "::", as the first was consumed after the previous piece.
    // Only one gap is allowed, and it takes up at least one piece.
    if (input[pointer] == ':') {
      if (compress)
        return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Stops after four digits; a fifth is then neither "." nor ":" and is rejected below.
    while (length < 4 && pointer < input.size() && hex_value(input[pointer]) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (pointer < input.size() && input[pointer] == '.') {
      if (length == 0)
        return std::nullopt;
      // The digits just read were decimal, so they are handed back to be read again as IPv4.
      pointer -= length;
      if (!parse_ipv6_ipv4_tail(input, pointer, address, piece_index))
        return std::nullopt;
      break;
    }
    if (pointer < input.size() && input[pointer] == ':') {
      // A single colon at the very end is an error, but "1::" passes because a second colon
      // follows.
      ++pointer;
      if (pointer >= input.size())
        return std::nullopt;
    } else if (pointer < input.size()) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a lone zero piece uncompressed.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0)
      ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0)
      continue;
    ignore0 = false;
    if (compress == i) {
      // Earlier pieces already wrote one colon, so a second completes the "::"; at the start both
      // are needed. 1:0:0:2:0:0:0:3 becomes "1:0:0:2::3".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char digits[4];
    const auto written = std::to_chars(digits, digits + sizeof digits, address[i], 16);
    out.append(digits, written.ptr);
    if (i != 7)
      out += ':';
  }
  out += ']';
  return out;
}

// The host is neither decoded nor lower-cased, and "%" is allowed, so existing percent escapes
// stay as they are.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c)))
      return std::nullopt;
  }
  return percent_encode(input, EncodeSet::C0Control);
}

// Nontransitional processing keeps letters such as "ß" instead of mapping them to "ss".
const icu::IDNA& uts46() {
  static const std::unique_ptr<icu::IDNA> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::IDNA> idna(icu::IDNA::createUTS46Instance(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
            UIDNA_NONTRANSITIONAL_TO_UNICODE,
        status));
    return U_SUCCESS(status) ? std::move(idna) : nullptr;
  }();
  return *instance;
}

// Plain ASCII names need only lower-casing. Labels starting with "xn--", in either case, still go
// through ICU, which checks their encoded content.
bool needs_idna(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80)
      return true;
  }
  for (std::string_view label : split_on_dots(domain)) {
    if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
        (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_idna(domain)) {
    std::string lowered(domain);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
    if (lowered.empty())
      return std::nullopt;
    return lowered;
  }
  std::string result;
  icu::StringByteSink<std::string> sink(&result);
  icu::IDNAInfo info;
  UErrorCode status = U_ZERO_ERROR;
  uts46().nameToASCII_UTF8(icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())),
                           sink, info, status);
  // Hyphen placement and DNS length limits are not checked for URLs.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // Mapping can remove characters, such as soft hyphens, so the result may be empty even if the
  // input was not.
  if (U_FAILURE(status) || (info.getErrors() & ~kIgnored) != 0 || result.empty()) {
    return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // Comes before the opaque check, so bracketed IPv6 addresses are parsed for both kinds of host.
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']')
      return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address)
      return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque)
    return parse_opaque_host(input);
  // Percent-decoding can yield arbitrary bytes, so the text is repaired before it is mapped.
  const std::string domain = to_valid_utf8(percent_decode(input));
  const auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain)
    return std::nullopt;
  // Checked after decoding and mapping, as both can produce forbidden characters: "a%2Fb" becomes
  // "a/b" and fails.
  for (char c : *ascii_domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return std::nullopt;
  }
  // Needs the mapped text too, because full-width digits have become ASCII digits by now.
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4)
      return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return *ascii_domain;
}

}  // namespace scrivan::url::detail
