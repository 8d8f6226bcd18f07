/*
 * Reads an endpoint's release JSON into a ReleaseManifest and answers the questions an update
 * check asks of it: is the offered version acceptable, and which package suits this platform.
 * parse_release_manifest runs first and stops at the first member it cannot use, so later steps
 * work on a record whose version, date and package entries have passed its checks. It fills either
 * the platform map or the single package, which package_for relies on. Dates are brought to UTC by
 * counting days since 1970 and converting back. The functions share no state; everything travels
 * through arguments and results.
 */
#include "update_manifest.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace scrivan::framework::detail {
namespace {

// A missing member and one of another type both give nothing, so the caller decides whether that
// is an error. optional_string keeps the two cases apart.
std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return std::nullopt;
  return found->get<std::string>();
}

// A present member that is not a string makes the manifest unusable.
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  // An explicit null counts as absent, so `"notes": null` is accepted while `"notes": 5` is an
  // error.
  if (found == object.end() || found->is_null())
    return std::optional<std::string>();
  if (!found->is_string())
    return std::unexpected("the release manifest's `" + std::string(key) + "` is not a string");
  return std::optional<std::string>(found->get<std::string>());
}

// `where` only names the place in the error text. An entry that is not an object is reported like
// one that lacks its members.
Result<PackageLocation> package_location(const Json& object, std::string_view where) {
  auto url = object.is_object() ? string_member(object, "url") : std::nullopt;
  auto signature = object.is_object() ? string_member(object, "signature") : std::nullopt;
  if (!url || !signature)
    return std::unexpected("the release manifest's " + std::string(where) +
                           " lacks a `url` or `signature` text");
  return PackageLocation{std::move(*url), std::move(*signature)};
}

Result<config::SemanticVersion> manifest_version(const Json& manifest) {
  auto text = string_member(manifest, "version");
  // `name` stands in when `version` is missing or is not a string.
  if (!text)
    text = string_member(manifest, "name");
  if (!text)
    return std::unexpected(std::string("the release manifest has no `version`"));
  std::string_view version = *text;
  // One leading "v" is dropped, so "v1.2.0" is parsed as "1.2.0". The view points into `text`,
  // which must stay alive until parsing is done.
  if (version.starts_with('v'))
    version.remove_prefix(1);
  auto parsed = config::parse_semantic_version(version);
  if (!parsed)
    return std::unexpected("the release manifest's version does not parse: " + parsed.error());
  return std::move(*parsed);
}

// Reads a field of fixed width. from_chars stops quietly at the first character that does not fit,
// so the end is compared too: "2a" read as two digits stops after "2" and fails.
bool read_number(std::string_view text, std::size_t at, std::size_t digits, int& value) {
  if (at + digits > text.size())
    return false;
  const char* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, first + digits, value);
  return error == std::errc() && end == first + digits;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day at the very end: January 2026 belongs to
  // year 2025 here.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so 399 is taken off first to round down for negative years.
  // January of year 0 becomes year -1, which gives era -1 and year_of_era 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  // March is month 0 and February month 11; the unsigned sum wraps back to the right value for -3.
  // (153 * m + 2) / 5 gives the days before month m: 0 for March, 31 for April, 61 for May.
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2000-03-01 this is 5 * 146097 + 0 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// The inverse of days_from_civil, with the same March-based years and eras; the two must change
// together.
void civil_from_days(std::int64_t days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days so that 365 divides evenly into years. On the last day of an era,
  // 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned month_index = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * month_index + 2) / 5 + 1;
  month = month_index < 10 ? month_index + 3 : month_index - 9;
  year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table unchecked; the caller tests that range
// first.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

// A custom target replaces the whole key, architecture included; otherwise the key looks like
// "linux-x86_64".
std::string UpdateTarget::platform_key() const {
  return custom_target.value_or(os + "-" + arch);
}

std::string UpdateTarget::target_text() const {
  return custom_target.value_or(os);
}

// Settled when the program is compiled, not by asking the system: a 32-bit x86 build reports
// "i686" on a 64-bit kernel too. An architecture without a branch stops the build.
std::string build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
#error "no release packages are built for this architecture"
#endif
}

Result<ReleaseManifest> parse_release_manifest(const Json& manifest) {
  if (!manifest.is_object())
    return std::unexpected(std::string("the release manifest is not a JSON object"));
  ReleaseManifest release;
  auto version = manifest_version(manifest);
  if (!version)
    return std::unexpected(version.error());
  release.version = std::move(*version);
  auto notes = optional_string(manifest, "notes");
  if (!notes)
    return std::unexpected(notes.error());
  release.notes = std::move(*notes);
  auto date = optional_string(manifest, "pub_date");
  if (!date)
    return std::unexpected(date.error());
  if (*date) {
    release.date = normalized_rfc3339(**date);
    if (!release.date)
      return std::unexpected(
          std::string("the release manifest's `pub_date` is not an RFC 3339 date"));
  }
  // When `platforms` is present, a top-level `url` and `signature` are not looked at.
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object())
      return std::unexpected(std::string("the release manifest's `platforms` is not an object"));
    for (const auto& [key, entry] : platforms->items()) {
      auto location = package_location(entry, "platform `" + key + "`");
      // One bad entry rejects the whole manifest, even when it belongs to another platform.
      if (!location)
        return std::unexpected(location.error());
      release.platforms.emplace(key, std::move(*location));
    }
  } else {
    auto location = package_location(manifest, "top level");
    if (!location)
      return std::unexpected(location.error());
    release.single_package = std::move(*location);
  }
  release.raw = manifest;
  return release;
}

Result<PackageLocation> package_for(const ReleaseManifest& manifest,
                                    std::string_view platform_key) {
  // A single package is returned whatever the key is, because such a manifest does not say which
  // platform it serves.
  if (manifest.single_package)
    return *manifest.single_package;
  if (const auto found = manifest.platforms.find(platform_key); found != manifest.platforms.end())
    return found->second;
  return std::unexpected("the platform `" + std::string(platform_key) +
                         "` was not found on the response `platforms` object");
}

bool offers_update(const config::SemanticVersion& current, const config::SemanticVersion& offered,
                   bool allow_downgrades) {
  // Any difference in order counts here, so an older version is offered as well; equal versions
  // are not.
  if (allow_downgrades)
    return (offered <=> current) != 0;
  return offered > current;
}

std::string expand_endpoint(std::string_view endpoint, std::string_view current_version,
                            const UpdateTarget& target) {
  const std::pair<std::string_view, std::string> fields[] = {
      {"{{current_version}}", std::string(current_version)},
      {"{{target}}", target.target_text()},
      {"{{arch}}", target.arch}};
  std::string expanded(endpoint);
  for (const auto& [field, value] : fields) {
    // The search resumes behind the inserted value, so a value that contains its own field name
    // cannot loop forever. "/{{target}}/{{arch}}" becomes "/linux/x86_64".
    for (auto at = expanded.find(field); at != std::string::npos;
         at = expanded.find(field, at + value.size()))
      expanded.replace(at, field.size(), value);
  }
  return expanded;
}

std::optional<std::string> normalized_rfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The shortest valid text has 20 characters: 19 for date and time plus "Z". The size test must
  // come before the first direct index; read_number checks its own bounds.
  if (!read_number(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !read_number(text, 5, 2, month) || text[7] != '-' || !read_number(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !read_number(text, 11, 2, hour) ||
      text[13] != ':' || !read_number(text, 14, 2, minute) || text[16] != ':' ||
      !read_number(text, 17, 2, second))
    return std::nullopt;
  // The month range is tested before days_in_month uses it. Second 60 is let through for leap
  // seconds and carries over: 23:59:60Z becomes 00:00:00Z of the next day.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 60)
    return std::nullopt;
  std::size_t at = 19;
  std::string fraction;
  if (at < text.size() && text[at] == '.') {
    const auto start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
      ++at;
    if (at == start)
      return std::nullopt;
    // The digits are kept as text. Offsets are whole minutes, so converting to UTC cannot change
    // them.
    fraction = "." + std::string(text.substr(start, at - start));
  }
  int offset_minutes = 0;
  const auto zone = text.substr(at);
  if (zone == "Z" || zone == "z") {
    offset_minutes = 0;
  } else {
    int offset_hours = 0, offset_rest = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') ||
        !read_number(zone, 1, 2, offset_hours) || zone[3] != ':' ||
        !read_number(zone, 4, 2, offset_rest) || offset_hours > 23 || offset_rest > 59)
      return std::nullopt;
    offset_minutes = (offset_hours * 60 + offset_rest) * (zone[0] == '-' ? -1 : 1);
  }
  // Local time is ahead of UTC for a positive offset, so the offset is subtracted:
  // 2026-12-20T01:30:00+02:00 becomes 2026-12-19T23:30:00Z.
  const std::int64_t seconds =
      (days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 24 +
       hour) *
          3600 +
      minute * 60 + second - offset_minutes * 60;
  // Rounds down for instants before 1970, which keeps in_day between 0 and 86399: -1 second is day
  // -1 at 23:59:59.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const std::int64_t in_day = seconds - days * 86400;
  int utc_year = 0;
  unsigned utc_month = 0, utc_day = 0;
  civil_from_days(days, utc_year, utc_month, utc_day);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", utc_year, utc_month,
                utc_day, static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                static_cast<int>(in_day % 60));
  return std::string(buffer) + fraction + "Z";
}

}  // namespace scrivan::framework::detail
