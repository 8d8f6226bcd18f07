#pragma once

#include <string>

#include "url/parsed_url.hpp"
#include "url_record.hpp"

namespace scrivan::url::detail {

// The record with its serialized pieces, computed once so the accessors can hand out views.
struct ParsedUrlData {
  UrlRecord record;
  std::string href;
  std::string pathname;
  std::string search;
  std::string hash;
};

ParsedUrl make_parsed_url(UrlRecord record);

}  // namespace scrivan::url::detail
