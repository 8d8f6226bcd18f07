// Keeps the application to one running instance: a second launch hands its arguments and working
// folder to the running instance and ends with status 0 before it creates a window.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/application.hpp"

namespace scrivan::framework {

class SingleInstanceFacility : public Facility {
 public:
  // Runs on a worker of the asynchronous runtime of the running instance.
  using Callback = std::function<void(const ApplicationHandle&, std::vector<std::string> arguments,
                                      std::filesystem::path working_folder)>;

  explicit SingleInstanceFacility(Callback callback) : callback_(std::move(callback)) {}

  // The running instance learned of a second launch.
  void second_launch(const ApplicationHandle& app, std::vector<std::string> arguments,
                     std::filesystem::path working_folder) const;

 private:
  Callback callback_;
};

}  // namespace scrivan::framework
