// Resources: host objects a page holds by a numeric id (open files, line readers, stores, images,
// menus, tray icons, downloaded bytes). Ids are unsigned 32-bit, unique in the application and
// never 0 (a page treats a falsy id as "none").
//
// Each object lives in one of three tables, which decides how long it lasts without a
// "plugin:resources|close": a page's table (until the window shows a new document or is gone), a
// window's table (until the window is gone) or the application's table (until exit). Lookups
// from a call search the calling page's table, then its window's, then the application's; an id
// not found there, or naming an object of another type, reads "The resource id {n} is invalid.".
// The object is released (its last reference dropped) when it is closed or its table ends.
// Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

#include "framework/application.hpp"
#include "framework/commands.hpp"
#include "framework/result.hpp"

namespace scrivan::framework {

using ResourceId = std::uint32_t;

enum class ResourceLife { Page, Window, Application };

// "The resource id {n} is invalid."
std::string invalid_resource_text(ResourceId rid);

namespace detail {
ResourceId add_resource(const ApplicationHandle& app, ResourceLife life,
                        std::string_view window_label, std::type_index type,
                        std::shared_ptr<void> object);
std::shared_ptr<void> find_resource(const ApplicationHandle& app, std::string_view window_label,
                                    ResourceId rid, std::type_index type);
}  // namespace detail

// Adds the object to the calling page's table (Page), its window's (Window) or the application's.
template <class T>
ResourceId add_resource(const CommandCall& call, ResourceLife life, std::shared_ptr<T> object) {
  return detail::add_resource(call.application(), life, call.window_label(),
                              std::type_index(typeid(T)), std::move(object));
}

// Adds the object to the application's table, outside any call.
template <class T>
ResourceId add_application_resource(const ApplicationHandle& app, std::shared_ptr<T> object) {
  return detail::add_resource(app, ResourceLife::Application, {}, std::type_index(typeid(T)),
                              std::move(object));
}

// The object of type T that the id names for this caller.
template <class T>
Result<std::shared_ptr<T>> find_resource(const CommandCall& call, ResourceId rid) {
  auto found = detail::find_resource(call.application(), call.window_label(), rid,
                                     std::type_index(typeid(T)));
  if (!found)
    return std::unexpected(invalid_resource_text(rid));
  return std::static_pointer_cast<T>(found);
}

// Reads the u32 argument `key` and finds the object of type T it names.
template <class T>
Result<std::shared_ptr<T>> resource_argument(const CommandCall& call,
                                             std::string_view key = "rid") {
  auto rid = command_argument<std::uint32_t>(call, key);
  if (!rid)
    return std::unexpected(rid.error());
  return find_resource<T>(call, *rid);
}

// Releases the object the id names for this caller (any type); unknown → the invalid text.
Result<void> close_resource(const CommandCall& call, ResourceId rid);
// Releases an application-table object by id, if it is still there (a facility dropping its own).
void release_application_resource(const ApplicationHandle& app, ResourceId rid);

}  // namespace scrivan::framework
