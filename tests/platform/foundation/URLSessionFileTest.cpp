/*
 * Drives file-URL data and download tasks through a real session against files the fixture writes
 * into a scratch folder. Each test builds a URL with fileURLWithPath, or parses one, runs it
 * through the runDataTask or runDownloadTask helper, and inspects the recorded TaskCall for body,
 * type, length, errors and the thread the handler ran on. SetUp plants a PDF, a file with an
 * unrecognised extension, a subfolder and a named pipe, so the failure table can point at each
 * kind of path. One test changes TemporaryFile's limits through static calls and sets the saved
 * values back at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <string>

#include "platform/foundation/TemporaryFile.h"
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
    // Fourteen bytes, the expectedContentLength checked below; the .pdf extension is what should
    // give application/pdf.
    std::ofstream(directory + "/doc.pdf") << "%PDF-1.4 local";
    std::ofstream(directory + "/notes.unknownext") << "text";
    // The folder and the pipe created next serve the Directory and Pipe rows of the failure table;
    // the pipe keeps a .pdf name, so only its file kind sets it apart from doc.pdf.
    fs::create_directory(directory + "/folder");
    ::mkfifo((directory + "/pipe.pdf").c_str(), 0600);
  }

  // Runs one data task with the given method and returns what its completion handler recorded;
  // HEAD is passed to check that the body is left out.
  TaskCall data(const URL& url, const char* method = "GET") {
    URLRequest request(url);
    request.setHTTPMethod(method);
    return runDataTask(*session, request);
  }
  TaskCall download(const URL& url) { return runDownloadTask(*session, URLRequest(url)); }

  // Declared before directory, whose initialiser reads scratch.path(); members are initialised in
  // declaration order, so swapping the two would read an unconstructed object.
  ScratchDirectory scratch{"url-file"};
  std::string directory = scratch.path().string();
  // Each test gets its own session, so tasks from one test cannot complete into another.
  std::shared_ptr<URLSession> session = URLSession::create("test");
};

TEST_F(URLSessionFile, DataTaskReadsTheFileWithATypeFromItsExtension) {
  TaskCall call = data(URL::fileURLWithPath(directory + "/doc.pdf"));
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.body(), "%PDF-1.4 local");
  ASSERT_TRUE(call.response);
  // A file answer is a plain URL response, so the HTTP view is empty.
  EXPECT_FALSE(call.http());
  EXPECT_EQ(call.response->mimeType(), "application/pdf");
  EXPECT_EQ(call.response->expectedContentLength(), 14);
  // The handler must run on the session's callback queue, not on the main thread.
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
  // An unknown extension gives no type at all rather than a fallback type.
  EXPECT_FALSE(call.response->mimeType().has_value());
}

TEST_F(URLSessionFile, DownloadTaskCopiesTheFileAndRemovesTheCopy) {
  TaskCall call = download(URL::fileURLWithPath(directory + "/doc.pdf"));
  EXPECT_FALSE(call.error.has_value());
  ASSERT_TRUE(call.location.has_value());
  // The handler sees a copy at another path; once it returns the copy is gone, while the source
  // file stays.
  EXPECT_NE(call.location->path(), directory + "/doc.pdf");
  EXPECT_EQ(call.fileContents, "%PDF-1.4 local");
  EXPECT_FALSE(fs::exists(call.location->path()));
  EXPECT_TRUE(fs::exists(directory + "/doc.pdf"));
}

TEST_F(URLSessionFile, AFileLargerThanABodyMayBeIsNeverReadIntoMemory) {
  // Sparse: a terabyte that takes no disk. Reading or reserving it whole
  // would end the process.
  const std::string huge = directory + "/huge.pdf";
  const std::string atLimit = directory + "/at-limit.pdf";
  const std::string pastLimit = directory + "/past-limit.pdf";
  // (std::ofstream(huge), huge) creates the empty file as a temporary, and the comma operator then
  // hands the path to resize_file; 1 << 40 is 1,099,511,627,776 bytes.
  fs::resize_file((std::ofstream(huge), huge), std::uintmax_t{1} << 40);
  // 1 << 20 is 1,048,576 bytes: one file sits exactly on the limit set below and the next is one
  // byte past it.
  fs::resize_file((std::ofstream(atLimit), atLimit), 1 << 20);
  fs::resize_file((std::ofstream(pastLimit), pastLimit), (1 << 20) + 1);
  // Saved both to restore at the end and to keep minimumFreeSpace unchanged in every case.
  const TemporaryFile::Limits previous = TemporaryFile::limits();
  struct Case {
    std::string path;
    std::uint64_t maximumSize;
    // An empty optional means that task kind must succeed; otherwise it names the error expected.
    std::optional<URLErrorCode> dataError, downloadError;
  } cases[] = {
      {huge, previous.maximumSize, URLErrorCode::DataLengthExceedsMaximum, URLErrorCode::CannotWriteToFile},
      {atLimit, 1 << 20, std::nullopt, std::nullopt},
      {pastLimit, 1 << 20, URLErrorCode::DataLengthExceedsMaximum, URLErrorCode::CannotWriteToFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TemporaryFile::setLimits({.maximumSize = c.maximumSize, .minimumFreeSpace = previous.minimumFreeSpace});
    const URL url = URL::fileURLWithPath(c.path);
    TaskCall head = data(url, "HEAD");
    EXPECT_FALSE(head.error.has_value());
    EXPECT_EQ(head.body(), "");
    ASSERT_TRUE(head.response);
    // HEAD succeeds even for the huge file and reports its full on-disk size, so the size limit
    // applies only when the body is read or copied.
    EXPECT_EQ(head.response->expectedContentLength(), static_cast<std::int64_t>(fs::file_size(c.path)));

    TaskCall get = data(url);
    TaskCall copy = download(url);
    // Pairs each task with its own expected error; pointers keep the loop from copying the
    // TaskCall results.
    for (auto [call, expected] : {std::pair{&get, c.dataError}, std::pair{&copy, c.downloadError}}) {
      if (expected) {
        ASSERT_TRUE(call->error.has_value());
        EXPECT_TRUE(isURLError(*call->error, *expected)) << call->error->description;
        EXPECT_FALSE(call->response);
      } else {
        EXPECT_FALSE(call->error.has_value());
      }
    }
    if (!c.dataError) {
      // resize_file fills with zero bytes, so the at-limit body is 1,048,576 NUL characters.
      EXPECT_EQ(get.body(), std::string(1 << 20, '\0'));
    }
    if (!c.downloadError) {
      ASSERT_TRUE(copy.fileContents);
      EXPECT_EQ(copy.fileContents->size(), std::size_t{1} << 20);
    }
  }
  TemporaryFile::setLimits(previous);
}

TEST_F(URLSessionFile, LocalhostIsThisMachine) {
  // A file URL whose host is localhost must read the same local file as one with an empty host.
  TaskCall call = data(URL::parse("file://localhost" + URL::fileURLWithPath(directory + "/doc.pdf").percentEncodedPath()).value());
  EXPECT_FALSE(call.error.has_value());
  EXPECT_EQ(call.body(), "%PDF-1.4 local");
}

// One row of the failure table: a test name, a path or URL, and the error both task kinds must
// give.
struct FileFailure {
  const char* name;
  std::string relative;  // under the test folder; a leading ':' marks a whole URL instead
  URLErrorCode expected;
};

// Inherits the file fixture, so SetUp's files exist for every row.
class URLSessionFileFailure : public URLSessionFile, public ::testing::WithParamInterface<FileFailure> {};

TEST_P(URLSessionFileFailure, EndsInTheErrorForBothKinds) {
  const FileFailure& failure = GetParam();
  URL url = failure.relative.starts_with(':') ? URL::parse(failure.relative.substr(1)).value()
                                              : URL::fileURLWithPath(directory + failure.relative);
  // A data task and a download task must fail alike, with no data, no location and no response.
  for (const TaskCall& call : {data(url), download(url)}) {
    ASSERT_TRUE(call.error.has_value()) << failure.name;
    EXPECT_TRUE(isURLError(*call.error, failure.expected)) << failure.name << ": " << call.error->description;
    EXPECT_FALSE(call.data.has_value());
    EXPECT_FALSE(call.location.has_value());
    EXPECT_FALSE(call.response);
  }
}

// UnderAFile treats a path through a regular file as missing, NulInPath decodes to a path holding
// a NUL, and OtherHost is a file URL naming a host other than this machine; the lambda names each
// instance after its row.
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
