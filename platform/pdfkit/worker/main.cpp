// velmo-pdf-worker: opens and renders documents for the app, which starts it
// with its end of a socketpair as descriptor 3 and nothing else open. It
// limits itself before it reads anything: an address space of a fixed size,
// no core files, and death with the thread that started it. It ends when
// the app closes the channel.
//
// Arguments: the app's process id, the address-space limit in bytes.

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/pdfkit/WorkerProtocol.h"
#include "platform/pdfkit/worker/DocumentServer.h"
#include "platform/pdfkit/worker/Poppler.h"

namespace {

bool limitSelf(pid_t parent, rlim_t addressSpace) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
  // The app may have gone before the signal was armed.
  if (::getppid() != parent) return false;
  rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) return false;
  if (addressSpace > 0) {
    rlimit space{addressSpace, addressSpace};
    if (::setrlimit(RLIMIT_AS, &space) != 0) return false;
  }
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const auto parent = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
  const auto addressSpace = static_cast<rlim_t>(std::strtoull(argv[2], nullptr, 10));
  if (!limitSelf(parent, addressSpace)) return 3;
  pdfkit::detail::quietPoppler();

  namespace protocol = pdfkit::detail::protocol;
  const int channel = protocol::channelDescriptor;
  protocol::Receiver receiver;
  pdfkit::detail::DocumentServer server;
  for (;;) {
    protocol::Receiver::Outcome outcome = receiver.receive(channel);
    if (outcome == protocol::Receiver::Outcome::Closed) return 0;
    if (outcome == protocol::Receiver::Outcome::Pending) continue;
    protocol::Message request = receiver.take();
    std::vector<foundation::FileDescriptor> descriptors;
    std::string answer = server.answer(request, descriptors);
    std::vector<int> raw;
    for (const auto& fd : descriptors) raw.push_back(fd.get());
    if (!protocol::send(channel, static_cast<protocol::Kind>(request.header.kind), request.header.id, answer, raw)) {
      return 0;
    }
  }
}
