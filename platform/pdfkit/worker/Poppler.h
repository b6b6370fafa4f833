#pragma once

// Internal to the PDF layer: ownership of poppler-glib and GLib handles, and
// the one-time set-up that keeps poppler quiet. Not part of the public API.

#include <glib-object.h>
#include <poppler.h>

#include <memory>

namespace pdfkit::detail {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GDateTimeUnref {
  void operator()(GDateTime* date) const {
    if (date) g_date_time_unref(date);
  }
};
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeUnref>;

// Routes every message of poppler's log domain (its warnings about broken
// files included) to nowhere: this layer logs nothing. Idempotent; any
// thread; call before the first poppler call.
void quietPoppler();

}  // namespace pdfkit::detail
