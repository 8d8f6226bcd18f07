// RAII for GObject references and GLib allocations.
#pragma once

#include <glib-object.h>

#include <memory>

namespace scrivan::framework::gtk {

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
// An owned reference to a GObject.
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct GFree {
  void operator()(void* memory) const { g_free(memory); }
};
using OwnedText = std::unique_ptr<char, GFree>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

}  // namespace scrivan::framework::gtk
