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
  // present and empty.
  SharedEventCallback recorder(const std::string& name) const {
    return EventCallback::create([state = state_, name](const std::optional<foundation::Dictionary>& dictionary) {
      state->names.push_back(name);
      if (!dictionary || !dictionary->empty()) state->everyDictionaryEmpty = false;
    });
  }

  // Listens to all three events of `wrapper`, under their own names.
  void listenTo(PDFViewWrapper& wrapper) const {
    wrapper.setOnPDFValidationFailed(recorder("onPDFValidationFailed"));
    wrapper.setOnPDFLoadingFailed(recorder("onPDFLoadingFailed"));
    wrapper.setOnPDFLoaded(recorder("onPDFLoaded"));
  }

  const std::vector<std::string>& names() const { return state_->names; }
  std::size_t size() const { return state_->names.size(); }
  bool everyDictionaryEmpty() const { return state_->everyDictionaryEmpty; }

 private:
  struct State {
    std::vector<std::string> names;
    bool everyDictionaryEmpty = true;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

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
