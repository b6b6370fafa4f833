/*
 * Wraps one libcurl easy handle for a task. create configures it (URL, http and https only,
 * redirects, callbacks, method, body limit, and a temporary file for the download kinds), attach
 * adds it to the loop's multi handle, and the destructor removes it again. While it runs, onHeader
 * keeps the latest answer's headers and onBody counts, limits and stores the body in memory or in
 * the file; both stamp lastActivity_ for the idle time-out. finish turns libcurl's result into a
 * TaskOutcome, using the flags the callbacks set to tell size and write failures from network
 * errors.
 */
#include "platform/foundation/URLSessionTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/foundation/AsciiText.h"
#include "platform/foundation/URLError.h"

namespace foundation::detail {
namespace {

using dispatch::Clock;

constexpr long MaximumRedirects = 16;

Clock::duration idleTimeoutFor(double seconds) {
  // Zero and negative values, like NaN, all fail the test and fall back to the default.
  if (!(seconds > 0)) seconds = URLRequest::DefaultTimeoutInterval;  // NaN included
  // Capped at a year so the conversion to Clock::duration cannot overflow: 1e300 seconds becomes
  // 31536000.
  seconds = std::min(seconds, 365.0 * 24 * 3600);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Maps libcurl's result to the closest URL error code; any code not listed becomes Unknown.
URLErrorCode codeFor(CURLcode result) {
  switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL: return URLErrorCode::UnsupportedURL;
    case CURLE_URL_MALFORMAT: return URLErrorCode::BadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return URLErrorCode::CannotFindHost;
    case CURLE_COULDNT_CONNECT: return URLErrorCode::CannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return URLErrorCode::TimedOut;
    case CURLE_TOO_MANY_REDIRECTS: return URLErrorCode::HTTPTooManyRedirects;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return URLErrorCode::NetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_WRITE_ERROR:  // our writes failing is told apart before this
    case CURLE_OUT_OF_MEMORY: return URLErrorCode::BadServerResponse;  // libcurl's word for an oversized header
    case CURLE_PEER_FAILED_VERIFICATION: return URLErrorCode::ServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT: return URLErrorCode::SecureConnectionFailed;
    case CURLE_ABORTED_BY_CALLBACK: return URLErrorCode::Cancelled;
    default: return URLErrorCode::Unknown;
  }
}

}  // namespace

std::unique_ptr<URLSessionTransfer> URLSessionTransfer::create(std::shared_ptr<SessionTask> task,
                                                               Clock::time_point queuedAt, std::optional<Error>& error) {
  CURL* handle = curl_easy_init();
  if (!handle) {
    error = makeURLError(URLErrorCode::Unknown, "libcurl gave no handle");
    return nullptr;
  }
  // From here the transfer owns the handle, so returning null on a failed configure also frees it.
  std::unique_ptr<URLSessionTransfer> transfer(new URLSessionTransfer(std::move(task), handle, queuedAt));
  if (!transfer->configure(error)) return nullptr;
  return transfer;
}

URLSessionTransfer::URLSessionTransfer(std::shared_ptr<SessionTask> task, CURL* handle, Clock::time_point queuedAt)
    : task_(std::move(task)),
      handle_(handle, curl_easy_cleanup),
      url_(task_->originalRequest().url().absoluteString()),
      idleTimeout_(idleTimeout(task_->originalRequest())),
      lastActivity_(queuedAt) {}

URLSessionTransfer::~URLSessionTransfer() {
  // Only a handle that attach() added is removed.
  if (multi_) curl_multi_remove_handle(multi_, handle_.get());
}

bool URLSessionTransfer::configure(std::optional<Error>& error) {
  const URLRequest& request = task_->originalRequest();
  if (task_->kind() != SessionTask::Kind::Data) {
    file_ = TemporaryFile::create(DownloadFilePrefix);
    if (!file_) {
      error = makeURLError(URLErrorCode::CannotCreateFile, std::strerror(errno));
      return false;
    }
  }
  CURL* h = handle_.get();
  // Only the URL option's result decides success; the other options are set without checking.
  bool ok = curl_easy_setopt(h, CURLOPT_URL, url_.c_str()) == CURLE_OK;
  // Lets from() recover this transfer from the easy handle the multi reports as done.
  curl_easy_setopt(h, CURLOPT_PRIVATE, this);
  // libcurl writes a message here on failure; errorFor prefers it to the generic text for the
  // code.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText_);
  // libcurl 7.88 leaves these open: no signals from a worker thread, a bound
  // on redirects, and redirects only to the web's own schemes.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, MaximumRedirects);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "VelmoApp (libcurl)");
  // Small enough to stay in cache: libcurl hands the body over in pieces of
  // 16 KiB whatever its size, and the file gathers them into 1 MiB writes.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &URLSessionTransfer::onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &URLSessionTransfer::onBody);
  // Assignment inside the test: it stores the request's limit and sets the option only when there
  // is one.
  if ((maximumBodyLength_ = request.maximumBodyLength())) {
    // Refuses an announced length at once; onBody counts what actually comes.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*maximumBodyLength_));
  }
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  const std::string& method = request.httpMethod();
  if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);  // asks with HEAD and reads no body
  } else if (method != "GET") {
    // Any other method is sent as given, in place of GET on the request line.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (!ok) error = makeURLError(URLErrorCode::BadURL, url_);
  return ok;
}

bool URLSessionTransfer::attach(CURLM* multi) {
  // multi_ is set only on success, so the destructor never removes a handle that was not added.
  if (curl_multi_add_handle(multi, handle_.get()) != CURLM_OK) return false;
  multi_ = multi;
  return true;
}

Clock::duration URLSessionTransfer::idleTimeout(const URLRequest& request) {
  return idleTimeoutFor(request.timeoutInterval());
}

URLSessionTransfer* URLSessionTransfer::from(CURL* handle) {
  char* self = nullptr;
  curl_easy_getinfo(handle, CURLINFO_PRIVATE, &self);
  return reinterpret_cast<URLSessionTransfer*>(self);
}

size_t URLSessionTransfer::onHeader(char* bytes, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<URLSessionTransfer*>(self);
  transfer->lastActivity_ = Clock::now();
  std::string_view line(bytes, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect or an interim 1xx): its headers only.
    transfer->headers_.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Lines without a colon, such as the blank line ending the headers, are skipped; name and
    // value are trimmed.
    transfer->headers_.emplace_back(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
  }
  // Returning the full size tells libcurl the header was taken; any other value would abort the
  // transfer.
  return size * count;
}

size_t URLSessionTransfer::onBody(char* bytes, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<URLSessionTransfer*>(self);
  transfer->lastActivity_ = Clock::now();
  size_t length = size * count;
  // Written as a subtraction to avoid overflow: with a limit of 1000 and 900 received, a 200-byte
  // piece exceeds the 100 left and is refused.
  if (transfer->maximumBodyLength_ && length > *transfer->maximumBodyLength_ - transfer->bodyLength_) {
    transfer->bodyTooLong_ = true;
    // Returning less than the piece's length aborts the transfer; the flag lets errorFor report a
    // length error rather than a write error.
    return 0;
  }
  transfer->bodyLength_ += length;
  if (transfer->file_) {
    if (!transfer->file_->write(bytes, length) || !transfer->announcedLengthFits()) {
      transfer->writeFailed_ = true;
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
  } else {
    // In-memory bodies are also capped at the temporary-file maximum, even without a request
    // limit.
    if (transfer->bodyLength_ > TemporaryFile::limits().maximumSize) {
      transfer->bodyTooLong_ = true;
      return 0;
    }
    try {
      // Reserved once, on the first piece, when the announced length is known.
      if (transfer->body_.capacity() == 0) transfer->reserveAnnouncedLength();
      transfer->body_.insert(transfer->body_.end(), bytes, bytes + length);
    } catch (const std::bad_alloc&) {
      transfer->bodyTooLong_ = true;
      return 0;
    }
  }
  return length;
}

bool URLSessionTransfer::announcedLengthFits() {
  // Checked once, with the first piece: a body announced past the limit ends
  // before gigabytes are written.
  if (std::exchange(announcedLengthChecked_, true)) return true;
  curl_off_t length = -1;
  curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  const std::uint64_t maximum = TemporaryFile::limits().maximumSize;
  // A length of -1 means none was announced, so nothing is refused here.
  if (length < 0 || static_cast<std::uint64_t>(length) <= maximum) return true;
  announcedTooLong_ = "the answer announces " + std::to_string(length) + " bytes, more than the limit of " +
                      std::to_string(maximum);
  return false;
}

void URLSessionTransfer::reserveAnnouncedLength() {
  curl_off_t length = -1;
  curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // Only up to a bound: the announced length is the server's word, not ours.
  constexpr curl_off_t limit = 64 * 1024 * 1024;
  // An announced 1 GiB reserves 64 MiB; the vector grows past that only as data really arrives.
  if (length > 0) body_.reserve(static_cast<std::size_t>(std::min(length, limit)));
}

Error URLSessionTransfer::errorFor(CURLcode result) const {
  // writeFailed_ is set in onBody when the file write or the announced-length check refuses, and
  // it decides before libcurl's code is looked at.
  if (writeFailed_) {
    return makeURLError(URLErrorCode::CannotWriteToFile,
                        !announcedTooLong_.empty() ? announcedTooLong_ : file_ ? file_->failure() : std::string());
  }
  // CURLE_FILESIZE_EXCEEDED comes from the MAXFILESIZE option when the announced length is over
  // the request's limit.
  if (bodyTooLong_ || result == CURLE_FILESIZE_EXCEEDED) {
    // Reports the request's limit when one was set, otherwise the temporary-file maximum.
    std::uint64_t limit = maximumBodyLength_.value_or(TemporaryFile::limits().maximumSize);
    return makeURLError(URLErrorCode::DataLengthExceedsMaximum, "more than " + std::to_string(limit) + " bytes");
  }
  std::string detail = errorText_[0] ? std::string(errorText_) : std::string(curl_easy_strerror(result));
  URLErrorCode code = codeFor(result);
  if (result == CURLE_UNSUPPORTED_PROTOCOL) {
    // Only http(s) URLs get here, so this is either a redirect elsewhere (an
    // answer with a status came first) or an answer that is not HTTP at all.
    long status = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) code = URLErrorCode::BadServerResponse;
  }
  return makeURLError(code, detail);
}

TaskOutcome URLSessionTransfer::finish(CURLcode result) {
  // Any failure drops headers, body and file; the file goes with the transfer.
  if (result != CURLE_OK) return TaskOutcome::failure(errorFor(result));
  CURL* h = handle_.get();
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  // -1 when the answer gave no length.
  curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  // After redirects, the effective URL is the last one followed; the request's URL is used if it
  // is absent or cannot be parsed.
  std::optional<URL> url = effective ? URL::parse(effective) : std::nullopt;

  TaskOutcome outcome;
  outcome.response = std::make_shared<HTTPURLResponse>(url.value_or(task_->originalRequest().url()),
                                                       static_cast<int>(status), std::move(headers_), length);
  if (file_) {
    // Flushing the last gathered write can still fail, and the download then fails too.
    if (!file_->finishWriting()) return TaskOutcome::failure(makeURLError(URLErrorCode::CannotWriteToFile, file_->failure()));
    outcome.file = std::move(file_);
  } else {
    outcome.data = std::move(body_);
  }
  return outcome;
}

}  // namespace foundation::detail
