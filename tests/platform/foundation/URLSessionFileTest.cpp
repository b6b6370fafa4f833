#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/URLError.h"
#include "platform/foundation/URLSession.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TaskRecorder.h"

using namespace foundation;
using namespace velmo::test;
namespace fs = std::filesystem;

namespace {

class URLSessionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(directory + "/doc.pdf") << "%PDF-1.4 local";
    std::ofstream(directory + "/notes.unknownext") << "text";
    fs::create_directory(directory + "/folder");
    ::mkfifo((directory + "/pipe.pdf").c_str(), 0600);
  }

  TaskCall data(const URL& url, const char* method = "GET") {
    URLRequest request(url);
    request.setHTTPMethod(method);
    return runDataTask(*session, request);
  }
  TaskCall download(const URL& url) { return runDownloadTask(*session, URLRequest(url)); }

  ScratchDirectory scratch{"url-file"};
  std::string directory = scratch.path().string();
  std::shared_ptr<URLSession> session = URLSession::create("test");
};

TEST_F(URLSessionFile, DataTaskReadsTheFileWithATypeFromItsExtension) {
  TaskCall call = data(URL::fileURLWithPath(directory + "/doc.pdf"));
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.body(), "%PDF-1.4 local");
  ASSERT_TRUE(call.response);
  EXPECT_FALSE(call.http());
  EXPECT_EQ(call.response->mimeType(), "application/pdf");
  EXPECT_EQ(call.response->expectedContentLength(), 14);
  EXPECT_TRUE(call.onCallbackQueue);
  EXPECT_FALSE(call.onMainThread);
}

TEST_F(URLSessionFile, HeadGivesTheResponseWithoutTheBody) {
  TaskCall call = data(URL::fileURLWithPath(directory + "/doc.pdf"), "HEAD");
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.body(), "");
  EXPECT_EQ(call.response->mimeType(), "application/pdf");
}

TEST_F(URLSessionFile, UnknownExtensionGivesNoType) {
  TaskCall call = data(URL::fileURLWithPath(directory + "/notes.unknownext"));
  EXPECT_FALSE(call.error.has_value());
  EXPECT_FALSE(call.response->mimeType().has_value());
}

TEST_F(URLSessionFile, DownloadTaskCopiesTheFileAndRemovesTheCopy) {
  TaskCall call = download(URL::fileURLWithPath(directory + "/doc.pdf"));
  EXPECT_FALSE(call.error.has_value());
  ASSERT_TRUE(call.location.has_value());
  EXPECT_NE(call.location->path(), directory + "/doc.pdf");
  EXPECT_EQ(call.fileContents, "%PDF-1.4 local");
  EXPECT_FALSE(fs::exists(call.location->path()));
  EXPECT_TRUE(fs::exists(directory + "/doc.pdf"));
}

TEST_F(URLSessionFile, LocalhostIsThisMachine) {
  TaskCall call = data(URL::parse("file://localhost" + URL::fileURLWithPath(directory + "/doc.pdf").percentEncodedPath()).value());
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.body(), "%PDF-1.4 local");
}

struct FileFailure {
  const char* name;
  std::string relative;  // under the test folder; a leading ':' marks a whole URL instead
  URLErrorCode expected;
};

class URLSessionFileFailure : public URLSessionFile, public ::testing::WithParamInterface<FileFailure> {};

TEST_P(URLSessionFileFailure, EndsInTheErrorForBothKinds) {
  const FileFailure& failure = GetParam();
  URL url = failure.relative.starts_with(':') ? URL::parse(failure.relative.substr(1)).value()
                                              : URL::fileURLWithPath(directory + failure.relative);
  for (const TaskCall& call : {data(url), download(url)}) {
    ASSERT_TRUE(call.error.has_value()) << failure.name;
    EXPECT_TRUE(isURLError(*call.error, failure.expected)) << failure.name << ": " << call.error->description;
    EXPECT_FALSE(call.data.has_value());
    EXPECT_FALSE(call.location.has_value());
    EXPECT_FALSE(call.response);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, URLSessionFileFailure,
                         ::testing::Values(FileFailure{"Missing", "/missing.pdf", URLErrorCode::FileDoesNotExist},
                                           FileFailure{"UnderAFile", "/doc.pdf/inner", URLErrorCode::FileDoesNotExist},
                                           FileFailure{"Directory", "/folder", URLErrorCode::FileIsDirectory},
                                           FileFailure{"Pipe", "/pipe.pdf", URLErrorCode::ResourceUnavailable},
                                           FileFailure{"NulInPath", ":file:///tmp/a%00b", URLErrorCode::FileDoesNotExist},
                                           FileFailure{"OtherHost", ":file://server/share/a.pdf",
                                                       URLErrorCode::UnsupportedURL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
