#pragma once

// Internal to the PDF layer: getting a document's bytes into a file that
// poppler reads from, without poppler ever touching a path or the network.

#include <filesystem>

#include "platform/foundation/URL.h"
#include "platform/foundation/FileDescriptor.h"

namespace pdfkit::detail {

// The file at `path` opened for reading, or an empty descriptor when it
// cannot be opened or is not a regular file (a directory, a FIFO that would
// block, a device that never ends). Any thread.
foundation::FileDescriptor openRegularFile(const std::filesystem::path& path);

// The body at an http(s) URL, fetched through the shared URL session into a
// temporary file that is already unlinked when this returns (the descriptor
// keeps it readable, and nothing is left behind). Empty on any failure.
// Blocks the calling thread, which must not be the main thread or the
// session's callback queue (there it gives nothing at once).
foundation::FileDescriptor fetchToUnlinkedFile(const foundation::URL& url);

// Whether the file starts as a PDF does: "%PDF-" within its first 1024
// bytes, where readers accept it. Reads with pread, so the offset is kept.
bool startsLikePDF(int fd);

}  // namespace pdfkit::detail
