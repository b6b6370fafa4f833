/*
 * Turns URLErrorCode values into Errors of URLErrorDomain that carry a readable description, and
 * tests an Error against a code. describe() gives each code a fixed phrase. makeURLError() adds
 * the caller's detail after a colon, and isURLError() compares domain and code.
 */
#include "platform/foundation/URLError.h"

namespace foundation {
namespace {

// Unknown, and any value cast from a long that names no listed code, falls out of the switch to
// "unknown error".
const char* describe(URLErrorCode code) {
  switch (code) {
    case URLErrorCode::Cancelled: return "cancelled";
    case URLErrorCode::BadURL: return "bad URL";
    case URLErrorCode::TimedOut: return "the request timed out";
    case URLErrorCode::UnsupportedURL: return "unsupported URL";
    case URLErrorCode::CannotFindHost: return "cannot find host";
    case URLErrorCode::CannotConnectToHost: return "cannot connect to host";
    case URLErrorCode::NetworkConnectionLost: return "the network connection was lost";
    case URLErrorCode::HTTPTooManyRedirects: return "too many redirects";
    case URLErrorCode::ResourceUnavailable: return "the resource is unavailable";
    case URLErrorCode::BadServerResponse: return "bad server response";
    case URLErrorCode::FileDoesNotExist: return "the file does not exist";
    case URLErrorCode::FileIsDirectory: return "the file is a directory";
    case URLErrorCode::NoPermissionsToReadFile: return "no permission to read the file";
    case URLErrorCode::DataLengthExceedsMaximum: return "the answer is longer than allowed";
    case URLErrorCode::SecureConnectionFailed: return "a secure connection could not be made";
    case URLErrorCode::ServerCertificateUntrusted: return "the server's certificate is not trusted";
    case URLErrorCode::CannotCreateFile: return "cannot create the file";
    case URLErrorCode::CannotWriteToFile: return "cannot write to the file";
    case URLErrorCode::Unknown: break;
  }
  return "unknown error";
}

}  // namespace

// FileDoesNotExist with detail "/tmp/a" gives code -1100 and "the file does not exist: /tmp/a". An
// empty detail leaves the phrase alone.
Error makeURLError(URLErrorCode code, const std::string& detail) {
  std::string description = describe(code);
  if (!detail.empty()) description += ": " + detail;
  return Error{URLErrorDomain, static_cast<long>(code), std::move(description)};
}

// Both must match; the same number in another domain does not count.
bool isURLError(const Error& error, URLErrorCode code) {
  return error.domain == URLErrorDomain && error.code == static_cast<long>(code);
}

}  // namespace foundation
