#include "platform/pdfkit/worker/Poppler.h"

#include <mutex>

namespace pdfkit::detail {

namespace {
void discardMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
}  // namespace

void quietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // poppler-glib reports the core library's diagnostics, and its own
    // warnings, through g_log in this domain.
    g_log_set_handler("Poppler",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      discardMessage, nullptr);
  });
}

}  // namespace pdfkit::detail
