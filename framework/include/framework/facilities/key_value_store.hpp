// A key-value store for the page (page name "store"): JSON files below the application data
// folder, each loaded once for the whole application under one resource id, written through a
// temporary file and a rename on the auto-save delay, on "save" and at exit.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "framework/application.hpp"
#include "framework/resources.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

namespace detail {
struct KeyValueStore;
class SaveTimer;
}  // namespace detail

class KeyValueStoreFacility : public Facility {
 public:
  KeyValueStoreFacility();
  ~KeyValueStoreFacility() override;

  std::string_view page_name() const override { return "store"; }
  std::span<const PageCommand> page_commands() const override;
  // Saves every loaded store.
  void stop(const ApplicationHandle& app) override;

  struct Loaded {
    ResourceId rid = 0;
    std::weak_ptr<detail::KeyValueStore> store;
  };

  // The store of this file, if it is loaded and not closed.
  std::shared_ptr<detail::KeyValueStore> loaded(const std::filesystem::path& file,
                                                ResourceId* rid = nullptr) const;
  void remember(const std::filesystem::path& file, Loaded loaded);
  detail::SaveTimer& save_timer() { return *save_timer_; }
  // Held by a load from looking the file up until its store is remembered.
  std::mutex& load_lock() { return load_mutex_; }

 private:
  std::mutex load_mutex_;
  mutable std::mutex mutex_;  // guards stores_
  std::map<std::filesystem::path, Loaded> stores_;
  std::unique_ptr<detail::SaveTimer> save_timer_;
};

}  // namespace scrivan::framework
