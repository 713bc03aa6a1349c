// GPtr: a GMime (GObject) object owned by a unique_ptr, released with
// g_object_unref, for the MIME adapter and the MIME writer.
#pragma once

#include <glib-object.h>

#include <memory>

struct GObjectUnref {
  void operator()(void* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;
