/*
 * Passes a second launch's arguments and working folder on to the application's callback, and does
 * nothing when none is set.
 */
#include "framework/facilities/single_instance.hpp"

namespace scrivan::framework {

void SingleInstanceFacility::second_launch(const ApplicationHandle& app,
                                           std::vector<std::string> arguments,
                                           std::filesystem::path working_folder) const {
  if (callback_)
    callback_(app, std::move(arguments), std::move(working_folder));
}

}  // namespace scrivan::framework
