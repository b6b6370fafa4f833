#pragma once

// The worker's side of the channel: the documents it holds open and the
// answers to the app's requests. One thread; poppler objects never leave it.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/pdfkit/WorkerProtocol.h"
#include "platform/pdfkit/worker/Poppler.h"

namespace pdfkit::detail {

class DocumentServer {
 public:
  // The answer's payload (Status first) to one request.
  std::string answer(protocol::Message& request, std::vector<foundation::FileDescriptor>& answerDescriptors);

 private:
  std::string open(protocol::Reader& reader, protocol::Message& request);
  std::string close(protocol::Reader& reader);
  std::string renderTiles(protocol::Reader& reader, std::vector<foundation::FileDescriptor>& tiles);
  std::string pageText(protocol::Reader& reader);

  std::unordered_map<std::uint64_t, GObjectPtr<PopplerDocument>> documents_;
};

}  // namespace pdfkit::detail
