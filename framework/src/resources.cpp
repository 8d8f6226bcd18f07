/*
 * Hands out numeric ids for shared objects and keeps each object in a page, window or application
 * table until it is closed or its table ends. The free functions reach the table through the
 * application core, and the page's "close" command goes through close_resource to
 * ResourceTable::remove. The public methods take mutex_, while in_use and lookup expect it to be
 * held already. Removed objects are moved or swapped into locals that outlive the lock, so a
 * destructor that calls back into the table does not deadlock.
 */
#include "framework/resources.hpp"

#include "app_core.hpp"
#include "framework/command_table.hpp"
#include "resource_table.hpp"
#include "text_fill.hpp"

namespace scrivan::framework {
namespace detail {
namespace {

template <class Map>
auto* table_of(Map& tables, std::string_view label) {
  // The maps compare with std::less<>, so a string_view label is looked up without building a
  // string.
  const auto found = tables.find(label);
  return found == tables.end() ? nullptr : &found->second;
}

}  // namespace

// Searches the tables of all windows, because an id is unique across the whole application and not
// just within one window.
bool ResourceTable::in_use(ResourceId rid) const {
  if (application_.contains(rid))
    return true;
  for (const auto* tables : {&pages_, &windows_}) {
    for (const auto& [label, table] : *tables) {
      if (table.contains(rid))
        return true;
    }
  }
  return false;
}

ResourceId ResourceTable::add(ResourceLife life, std::string_view window_label,
                              std::type_index type, std::shared_ptr<void> object) {
  std::lock_guard lock(mutex_);
  ResourceId rid = 0;
  // Ids count up from 1. When next_ wraps to 0 it is set to 1, so 0 is never handed out. After a
  // wrap a long-lived object may still hold a low id: with 1 and 2 taken, the loop passes over
  // both and yields 3.
  do {
    rid = next_++;
    if (next_ == 0)
      next_ = 1;
  } while (rid == 0 || in_use(rid));
  Entry entry{type, std::move(object)};
  switch (life) {
    case ResourceLife::Page:
      // The subscript creates the label's table on first use; emplace cannot collide, as rid was
      // just found to be free.
      pages_[std::string(window_label)].emplace(rid, std::move(entry));
      break;
    case ResourceLife::Window:
      windows_[std::string(window_label)].emplace(rid, std::move(entry));
      break;
    case ResourceLife::Application:
      application_.emplace(rid, std::move(entry));
      break;
  }
  return rid;
}

// Looks only at the given window's tables and the application's, so an id of another window gives
// null. The pointer may be used only while mutex_ is held.
const ResourceTable::Entry* ResourceTable::lookup(std::string_view window_label,
                                                  ResourceId rid) const {
  for (const auto* tables : {&pages_, &windows_}) {
    if (const auto* table = table_of(*tables, window_label)) {
      if (const auto found = table->find(rid); found != table->end())
        return &found->second;
    }
  }
  const auto found = application_.find(rid);
  return found == application_.end() ? nullptr : &found->second;
}

std::shared_ptr<void> ResourceTable::find(std::string_view window_label, ResourceId rid,
                                          std::type_index type) const {
  std::lock_guard lock(mutex_);
  const auto* entry = lookup(window_label, rid);
  // A wrong type is answered like an unknown id, since the void pointer may only be cast back to
  // the type it was stored as.
  if (!entry || entry->type != type)
    return nullptr;
  // The caller gets a share of the ownership, so the object outlives a removal that happens
  // meanwhile.
  return entry->object;
}

bool ResourceTable::remove(std::string_view window_label, ResourceId rid) {
  // Declared outside the locked block, so the object is destroyed after the unlock on the early
  // return too.
  std::shared_ptr<void> released;
  {
    std::lock_guard lock(mutex_);
    for (auto* tables : {&pages_, &windows_}) {
      if (auto* table = table_of(*tables, window_label)) {
        if (auto found = table->find(rid); found != table->end()) {
          released = std::move(found->second.object);
          table->erase(found);
          return true;
        }
      }
    }
    const auto found = application_.find(rid);
    if (found == application_.end())
      return false;
    released = std::move(found->second.object);
    application_.erase(found);
  }
  return true;
}

void ResourceTable::remove_application(ResourceId rid) {
  // Declared before the lock: locals are destroyed in reverse order, so mutex_ is unlocked before
  // the object goes.
  std::shared_ptr<void> released;
  std::lock_guard lock(mutex_);
  if (const auto found = application_.find(rid); found != application_.end()) {
    released = std::move(found->second.object);
    application_.erase(found);
  }
}

void ResourceTable::forget_page(std::string_view window_label) {
  Table released;
  std::lock_guard lock(mutex_);
  if (auto found = pages_.find(window_label); found != pages_.end()) {
    released.swap(found->second);
    pages_.erase(found);
  }
}

void ResourceTable::forget_window(std::string_view window_label) {
  Table released_page;
  Table released_window;
  std::lock_guard lock(mutex_);
  if (auto found = pages_.find(window_label); found != pages_.end()) {
    released_page.swap(found->second);
    pages_.erase(found);
  }
  if (auto found = windows_.find(window_label); found != windows_.end()) {
    released_window.swap(found->second);
    windows_.erase(found);
  }
}

// Leaves next_ as it is, so ids handed out earlier do not come back at once.
void ResourceTable::clear() {
  std::map<std::string, Table, std::less<>> pages;
  std::map<std::string, Table, std::less<>> windows;
  Table application;
  std::lock_guard lock(mutex_);
  pages.swap(pages_);
  windows.swap(windows_);
  application.swap(application_);
}

ResourceId add_resource(const ApplicationHandle& app, ResourceLife life,
                        std::string_view window_label, std::type_index type,
                        std::shared_ptr<void> object) {
  return app.core().resources().add(life, window_label, type, std::move(object));
}

std::shared_ptr<void> find_resource(const ApplicationHandle& app, std::string_view window_label,
                                    ResourceId rid, std::type_index type) {
  return app.core().resources().find(window_label, rid, type);
}

}  // namespace detail

std::string invalid_resource_text(ResourceId rid) {
  return detail::fill("The resource id {} is invalid.", {std::to_string(rid)});
}

Result<void> close_resource(const CommandCall& call, ResourceId rid) {
  if (!call.application().core().resources().remove(call.window_label(), rid))
    return std::unexpected(invalid_resource_text(rid));
  return {};
}

void release_application_resource(const ApplicationHandle& app, ResourceId rid) {
  app.core().resources().remove_application(rid);
}

namespace detail {
namespace {

Result<void> close_command(const CommandCall& call, ResourceId rid) {
  return close_resource(call, rid);
}

Result<ResourceId> read_rid(const CommandCall& call) {
  return command_argument<std::uint32_t>(call, "rid");
}

constexpr PageCommand resource_commands[] = {
    command_entry<read_rid, close_command>("close", CommandRuns::AtOnce),
};

}  // namespace

std::span<const PageCommand> resources_facility_commands() {
  return resource_commands;
}

}  // namespace detail

}  // namespace scrivan::framework
