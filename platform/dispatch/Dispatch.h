#pragma once

// The dispatch layer in one include: the main queue and run loop, the global
// queues, serial queues and the main-thread check.

#include "platform/dispatch/GlobalQueue.h"
#include "platform/dispatch/MainRunLoop.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/Thread.h"

namespace dispatch {

inline Queue& mainQueue() { return MainRunLoop::shared().queue(); }

// Any thread.
inline void async(Queue& queue, Work work) { queue.async(std::move(work)); }
inline void after(Queue& queue, Clock::duration delay, Work work) { queue.after(delay, std::move(work)); }

}  // namespace dispatch
