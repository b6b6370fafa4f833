#pragma once

namespace runtime {

// Posted through foundation::NotificationCenter::defaultCenter() on the main
// thread, once per load of a bridge. userInfo: "bridge" (the Bridge, as
// Value::object of std::shared_ptr<Bridge>) and, for a failure, "error" (the
// reason, as printed on standard error).
//
// The bundle was evaluated and every root view then attached started its
// component.
inline constexpr const char* JavaScriptDidLoadNotification = "RuntimeJavaScriptDidLoadNotification";
// The bundle could not be had (no URL, unreadable), did not parse, threw
// while it was evaluated, registered no component under a root view's name,
// or that component threw while it started.
inline constexpr const char* JavaScriptDidFailToLoadNotification = "RuntimeJavaScriptDidFailToLoadNotification";

}  // namespace runtime
