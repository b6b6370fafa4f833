/*
 * Carries URLs the application is asked to open from the main thread to script. openURL and
 * continueUserActivity post OpenURLNotification, and each Linking instance's observer, added in
 * its constructor, turns that notification into a "url" event that sendEvent queues for the script
 * thread. getInitialURL instead reads the launch URL from the bridge's launch options.
 */
#include "platform/runtime/Linking.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/Bridge.h"
#include "platform/ui/ApplicationDelegate.h"

namespace runtime {

std::vector<ExportedOperation> Linking::exportedOperations() {
  return {exportOperation("getInitialURL", &Linking::getInitialURL)};
}

bool Linking::openURL(const std::shared_ptr<ui::Application>&, const std::shared_ptr<foundation::URL>& url,
                      const std::optional<foundation::Dictionary>&) {
  VELMO_ASSERT_MAIN_THREAD();
  // A null URL posts nothing, and the answer is still true.
  if (url) foundation::NotificationCenter::defaultCenter().post(OpenURLNotification, {{"url", url->absoluteString()}});
  return true;
}

bool Linking::continueUserActivity(const std::shared_ptr<ui::Application>& application,
                                   const std::shared_ptr<const foundation::UserActivity>& activity,
                                   const foundation::RestorationHandler&) {
  VELMO_ASSERT_MAIN_THREAD();
  if (activity && activity->activityType == foundation::UserActivityTypeBrowsingWeb && activity->webpageURL)
    openURL(application, activity->webpageURL, std::nullopt);
  return true;
}

Linking::Linking() {
  // Observers are called on the posting thread, the main one; the event
  // itself reaches script on the script thread.
  observation_ = foundation::NotificationCenter::defaultCenter().addObserver(
      OpenURLNotification, [this](const foundation::Notification& notification) {
        // A notification without a "url" entry sends no event.
        auto url = notification.userInfo.find("url");
        if (url != notification.userInfo.end())
          sendEvent("url", foundation::Dictionary{{"url", url->second}});
      });
}

void Linking::getInitialURL(Promise promise) {
  auto bridge = this->bridge().lock();
  // Once the bridge is gone there are no options, and the promise resolves to null.
  const auto& options = bridge ? bridge->launchOptions() : std::nullopt;
  if (options) {
    auto entry = options->find(ui::ApplicationLaunchOptionsURLKey);
    if (entry != options->end()) {
      // The launch URL may be stored as a URL object or as a plain string, and either resolves as
      // a string; any other entry falls through to null.
      if (auto url = entry->second.asObject<foundation::URL>()) return promise.resolve(url->absoluteString());
      if (entry->second.isString()) return promise.resolve(entry->second.asString());
    }
  }
  promise.resolve(nullptr);
}

}  // namespace runtime
