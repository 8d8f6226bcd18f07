/*
 * Carries out one update request over the HTTP client and streams the answer to the caller's two
 * callbacks. The status and length go to on_head first, then the body goes piece by piece to
 * on_body. An error from building the client, the request, on_head or reading the body ends the
 * call.
 */
#include "facilities/http_update_transport.hpp"

#include <charconv>

#include "framework/http_client.hpp"

namespace scrivan::framework::detail {
namespace {

std::optional<std::uint64_t> content_length(const HttpResponse& response) {
  const auto text = response.header("Content-Length");
  if (!text)
    return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
  // The number must fill the whole text: "12a" stops after 12 and counts as no length, as does an
  // empty value.
  if (error != std::errc() || end != text->data() + text->size())
    return std::nullopt;
  return length;
}

}  // namespace

Result<void> HttpUpdateTransport::get(
    const UpdateRequest& request, const std::function<Result<void>(const ResponseHead&)>& on_head,
    const std::function<Result<void>(std::span<const std::uint8_t>)>& on_body) {
  auto client = build_http_client({request.timeout, 10});
  if (!client)
    return std::unexpected(client.error());
  HttpRequestOptions options;
  for (const auto& [name, value] : request.headers)
    options.headers.push_back({name, value});
  options.proxy = request.proxy;
  auto response = http_get(*client, request.url, options);
  if (!response)
    return std::unexpected(std::move(response.error()));
  // An error from on_head returns here, before read_body is called.
  if (auto accepted = on_head({response->status, content_length(*response)}); !accepted)
    return accepted;
  auto read = read_body(*response, [&](std::string_view piece) {
    return on_body(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
  });
  if (!read)
    return std::unexpected(std::move(read.error()));
  return {};
}

}  // namespace scrivan::framework::detail
