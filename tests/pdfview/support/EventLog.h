#pragma once

// Records the viewer's events in the order they fire, through callbacks set
// on the wrapper as the script layer would set them. Main thread, like the
// firings.

#include <memory>
#include <string>
#include <vector>

#include "pdfview/PDFViewWrapper.h"

namespace pdfviewtest {

class EventLog {
 public:
  // A callback that appends `name`, noting whether the dictionary it got was
  // present and empty, and, given an indicator, whether it was spinning.
  SharedEventCallback recorder(const std::string& name,
                               std::weak_ptr<const ui::ActivityIndicatorView> indicator = {}) const {
    return EventCallback::create(
        [state = state_, name, indicator](const std::optional<foundation::Dictionary>& dictionary) {
          state->names.push_back(name);
          if (!dictionary || !dictionary->empty()) state->everyDictionaryEmpty = false;
          if (auto watched = indicator.lock()) state->spinning.push_back(watched->isAnimating());
        });
  }

  // Listens to all three events of `wrapper`, under their own names, noting
  // its loading indicator at each.
  void listenTo(PDFViewWrapper& wrapper) const {
    const std::weak_ptr<const ui::ActivityIndicatorView> indicator = wrapper.loadingIndicator();
    wrapper.setOnPDFValidationFailed(recorder("onPDFValidationFailed", indicator));
    wrapper.setOnPDFLoadingFailed(recorder("onPDFLoadingFailed", indicator));
    wrapper.setOnPDFLoaded(recorder("onPDFLoaded", indicator));
  }

  const std::vector<std::string>& names() const { return state_->names; }
  std::size_t size() const { return state_->names.size(); }
  bool everyDictionaryEmpty() const { return state_->everyDictionaryEmpty; }
  // Whether the indicator was spinning at each event that watched one.
  const std::vector<bool>& spinning() const { return state_->spinning; }

 private:
  struct State {
    std::vector<std::string> names;
    bool everyDictionaryEmpty = true;
    std::vector<bool> spinning;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The indicator at each of `events`, the events of one load that ran alone:
// onPDFValidationFailed fires before the indicator stops, every other event
// after it.
inline std::vector<bool> spinningAt(const std::vector<std::string>& events) {
  std::vector<bool> spinning;
  for (const auto& name : events) spinning.push_back(name == "onPDFValidationFailed");
  return spinning;
}

// Counts how many of the objects made from it are alive: a callable that
// captures one shows when it has been released.
class LifeCounter {
 public:
  class Token {
   public:
    explicit Token(std::shared_ptr<int> alive) : alive_(std::move(alive)) { ++*alive_; }
    ~Token() { --*alive_; }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

   private:
    std::shared_ptr<int> alive_;
  };

  std::shared_ptr<Token> token() const { return std::make_shared<Token>(alive_); }
  int alive() const { return *alive_; }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace pdfviewtest
