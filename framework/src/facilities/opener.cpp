#include "framework/facilities/opener.hpp"

#include "app_core.hpp"

namespace scrivan::framework {

Result<void> OpenerFacility::open_url_detached(std::string_view url) const {
  if (!app_)
    return std::unexpected(std::string("the opener is not running"));
  return app_->core().backend().open_url_detached(url);
}

}  // namespace scrivan::framework
