/*
 * Routes each resumed session task by URL scheme and owns the delivery path and network loop that
 * tasks share. HTTP(S) tasks go to the loop's thread, file URLs are read on a utility global queue
 * with the outcome posted through the delivery, and any other scheme fails at once. Closing shuts
 * the delivery before stopping the loop, so outcomes produced while the loop stops are dropped
 * rather than queued.
 */
#include "platform/foundation/URLSessionEngine.h"

#include "platform/dispatch/GlobalQueue.h"
#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSessionFile.h"
#include "platform/foundation/URLSessionTaskImpl.h"

namespace foundation::detail {

URLSessionEngine::URLSessionEngine(const std::string& label)
    : delivery_(std::make_shared<URLSessionDelivery>(dispatch::SerialQueue::create(label))),
      loop_(std::make_unique<URLSessionLoop>(delivery_)) {}

URLSessionEngine::~URLSessionEngine() { close(); }

void URLSessionEngine::start(std::shared_ptr<SessionTask> task) {
  const URL& url = task->originalRequest().url();
  if (url.isHTTPURL()) {
    loop_->add(std::move(task));
  } else if (url.isFileURL()) {
    // Reading a large file must not hold up the network thread's transfers.
    dispatch::globalQueue(dispatch::QualityOfService::Utility).async([task = std::move(task), delivery = delivery_] {
      // The lambda holds the delivery by shared_ptr, so a load finishing after the engine is gone
      // still has somewhere to hand its work, which is dropped once closed.
      delivery->deliver(task->takeCompletion(loadFile(task->originalRequest(), task->kind())));
    });
  } else {
    deliver(task->takeCompletion(TaskOutcome::failure(makeURLError(URLErrorCode::UnsupportedURL, url.absoluteString()))));
  }
}

void URLSessionEngine::abandon(const std::shared_ptr<SessionTask>& task) {
  if (task->originalRequest().url().isHTTPURL()) loop_->abandon(task);
}

void URLSessionEngine::close() {
  delivery_->close();
  loop_->stop();
}

}  // namespace foundation::detail
