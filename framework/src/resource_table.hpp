// The three kinds of resource tables behind framework/resources.hpp. Private to the framework.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "framework/resources.hpp"

namespace scrivan::framework::detail {

inline constexpr std::string_view resources_facility_name = "resources";
// The built-in resources facility: "close".
std::span<const PageCommand> resources_facility_commands();

class ResourceTable {
 public:
  ResourceId add(ResourceLife life, std::string_view window_label, std::type_index type,
                 std::shared_ptr<void> object);
  std::shared_ptr<void> find(std::string_view window_label, ResourceId rid,
                             std::type_index type) const;
  // Page, then window, then application table; false when none holds the id.
  bool remove(std::string_view window_label, ResourceId rid);
  void remove_application(ResourceId rid);
  // A new document in the window: its page table ends.
  void forget_page(std::string_view window_label);
  // The window is gone: its page and window tables end.
  void forget_window(std::string_view window_label);
  // Exit: every table ends.
  void clear();

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  using Table = std::map<ResourceId, Entry>;

  bool in_use(ResourceId rid) const;
  const Entry* lookup(std::string_view window_label, ResourceId rid) const;

  mutable std::mutex mutex_;  // guards the members below; objects are released outside it
  std::map<std::string, Table, std::less<>> pages_;
  std::map<std::string, Table, std::less<>> windows_;
  Table application_;
  ResourceId next_ = 1;
};

}  // namespace scrivan::framework::detail
