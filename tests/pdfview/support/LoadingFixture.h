#pragma once

// What the loading tests share: one document server for the program, a
// temporary directory of the program's own (so that files left behind are
// seen), and a wrapper driven as the script runtime drives it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/ScratchDirectory.h"
#include "pdfview/PDFViewWrapper.h"
#include "tests/pdfview/support/DocumentServer.h"
#include "tests/pdfview/support/EventLog.h"
#include "tests/pdfview/support/MainLoop.h"
#include "tests/pdfview/support/ServerSuite.h"

namespace pdfviewtest {

// Set before any thread starts: the URL session and the PDF layer make
// their temporary files here. Removed when the program ends.
inline const std::filesystem::path& temporaryDirectory() {
  return velmo::test::programTemporaryDirectory("pdfview-test");
}

inline std::size_t filesIn(const std::filesystem::path& directory) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()));
}

// setUp() is protected: tests make wrappers through this subclass, which
// also opens the operations they drive or watch.
class TestWrapper : public PDFViewWrapper {
 public:
  using PDFViewWrapper::PDFViewWrapper;
  using PDFViewWrapper::goToFirstPage;
  using PDFViewWrapper::setUp;
};

class LoadingFixture : public ServerSuite {
 protected:
  static void SetUpTestSuite() {
    temporaryDirectory();
    ServerSuite::SetUpTestSuite();
  }

  void SetUp() override { server->reset(); }

  void TearDown() override {
    std::vector<std::size_t> seen;
    for (const auto& log : logs_) seen.push_back(log.size());
    server->openGates();
    // Every pending step of a load holds its wrapper: once the wrappers are
    // gone, every load has ended, and nothing may be left on disk.
    for (const auto& weak : made_) EXPECT_TRUE(runUntil([&] { return weak.expired(); })) << "a load never ended";
    // Each load ends in exactly one outcome: an event that comes after the
    // test has counted them is a second outcome (or a late one).
    for (std::size_t i = 0; i < logs_.size(); ++i) {
      EXPECT_EQ(logs_[i].size(), seen[i]) << "events after the test's end: " << testing::PrintToString(logs_[i].names());
    }
    // The session deletes a download's file after its handler has let go
    // of the wrapper: wait for that, too.
    EXPECT_TRUE(runUntil([] { return filesIn(temporaryDirectory()) == 0; }))
        << "temporary files left behind: " << filesIn(temporaryDirectory());
  }

  // A new wrapper of `frame` whose three events go to `log`; the fixture
  // checks at the end that it was let go.
  template <class Wrapper = TestWrapper>
  std::shared_ptr<Wrapper> makeWrapper(const EventLog& log, const ui::Rect& frame = ui::Rect(0, 0, 300, 200)) {
    auto wrapper = std::make_shared<Wrapper>(frame);
    wrapper->setUp();
    log.listenTo(*wrapper);
    made_.push_back(wrapper);
    logs_.push_back(log);
    return wrapper;
  }

  static std::shared_ptr<const std::string> text(const std::string& value) {
    return std::make_shared<const std::string>(value);
  }

  // Runs the main loop until `log` holds `count` events, then lets every
  // main-queue item already queued run, so an extra event would show.
  static bool waitForEvents(const EventLog& log, std::size_t count) {
    return runUntil([&] { return log.size() >= count; }) && flushMainQueue();
  }

 private:
  std::vector<std::weak_ptr<PDFViewWrapper>> made_;
  std::vector<EventLog> logs_;
};

}  // namespace pdfviewtest
