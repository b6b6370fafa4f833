#pragma once

// Internal to the PDF layer: getting a document's bytes into a file that
// poppler reads from, without poppler ever touching a path or the network.

#include <filesystem>

#include "platform/pdfkit/FileDescriptor.h"

namespace pdfkit::detail {

// The file at `path` opened for reading, or an empty descriptor when it
// cannot be opened or is not a regular file (a directory, a FIFO that would
// block, a device that never ends). Any thread.
FileDescriptor openRegularFile(const std::filesystem::path& path);

// Whether the file starts as a PDF does: "%PDF-" within its first 1024
// bytes, where readers accept it. Reads with pread, so the offset is kept.
bool startsLikePDF(int fd);

}  // namespace pdfkit::detail
