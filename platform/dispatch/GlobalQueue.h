#pragma once

#include "platform/dispatch/Queue.h"

namespace dispatch {

enum class QualityOfService { UserInteractive, UserInitiated, Default, Utility, Background };

// The global concurrent queue of a quality-of-service class. All five share
// one pool of max(4, cores) threads that grows while blocking items hold
// every thread, up to 64 (see ThreadPool); items of one queue run in
// parallel, and a free thread takes work of a higher class first.
Queue& globalQueue(QualityOfService qos);

}  // namespace dispatch
