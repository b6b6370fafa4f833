/*
 * Keeps observers in a list guarded by a mutex, each entry under its own id. addObserver returns a
 * token whose closure erases that id, and post copies the matching observers before calling them
 * without the lock.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace foundation {

ObservationToken& ObservationToken::operator=(ObservationToken&& other) noexcept {
  if (this != &other) {
    // Ends this token's current observation before taking over the other's.
    reset();
    remove_ = std::move(other.remove_);
    other.remove_ = nullptr;
  }
  return *this;
}

void ObservationToken::reset() {
  if (remove_) {
    auto remove = std::move(remove_);
    // Cleared before calling, so a second reset, or a reset reached from inside remove, does
    // nothing.
    remove_ = nullptr;
    remove();
  }
}

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

ObservationToken NotificationCenter::addObserver(std::string name, Observer observer) {
  std::lock_guard lock(mutex_);
  auto id = nextId_++;
  entries_.push_back({id, std::move(name), std::make_shared<Observer>(std::move(observer))});
  return ObservationToken([this, id] {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
  });
}

void NotificationCenter::post(const std::string& name, Dictionary userInfo) {
  std::vector<std::shared_ptr<Observer>> observers;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_)
      if (entry.name == name) observers.push_back(entry.observer);
  }
  const Notification notification{name, std::move(userInfo)};
  // Called without the lock, so an observer may add, remove or post; one removed meanwhile may
  // still receive this notification, since its shared_ptr was copied.
  for (auto& observer : observers) (*observer)(notification);
}

}  // namespace foundation
