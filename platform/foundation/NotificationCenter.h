#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace foundation {

struct Notification {
  std::string name;
  Dictionary userInfo;
};

// Observing lasts as long as the token; dropping it removes the observer.
class ObservationToken {
 public:
  ObservationToken() = default;
  explicit ObservationToken(std::function<void()> remove) : remove_(std::move(remove)) {}
  ~ObservationToken() { reset(); }
  ObservationToken(ObservationToken&& other) noexcept : remove_(std::move(other.remove_)) { other.remove_ = nullptr; }
  ObservationToken& operator=(ObservationToken&& other) noexcept;
  ObservationToken(const ObservationToken&) = delete;
  ObservationToken& operator=(const ObservationToken&) = delete;
  void reset();

 private:
  std::function<void()> remove_;
};

// Named notices, delivered synchronously on the posting thread to every
// observer of the name, in the order they were added. Any thread.
class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  [[nodiscard]] ObservationToken addObserver(std::string name, Observer observer);
  void post(const std::string& name, Dictionary userInfo = {});

 private:
  struct Entry {
    std::uint64_t id;
    std::string name;
    std::shared_ptr<Observer> observer;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t nextId_ = 1;
};

}  // namespace foundation
