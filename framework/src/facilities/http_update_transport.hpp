// The updater's transport over the framework's HTTP client.
#pragma once

#include "facilities/update_service.hpp"

namespace scrivan::framework::detail {

class HttpUpdateTransport : public UpdateTransport {
 public:
  Result<void> get(
      const UpdateRequest& request, const std::function<Result<void>(const ResponseHead&)>& on_head,
      const std::function<Result<void>(std::span<const std::uint8_t>)>& on_body) override;
};

}  // namespace scrivan::framework::detail
