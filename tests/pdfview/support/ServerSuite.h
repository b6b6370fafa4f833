#pragma once

// A test suite with one document server for all its tests, started before
// the first and stopped after the last.

#include <gtest/gtest.h>

#include "tests/pdfview/support/DocumentServer.h"

namespace pdfviewtest {

class ServerSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new DocumentServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  static DocumentServer* server;
};

inline DocumentServer* ServerSuite::server = nullptr;

}  // namespace pdfviewtest
