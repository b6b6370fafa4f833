#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace foundation {

// The domain of every error that URL loading reports.
inline constexpr const char* URLErrorDomain = "URLErrorDomain";

// Codes of URLErrorDomain; the values are the platform's.
enum class URLErrorCode : long {
  Unknown = -1,
  Cancelled = -999,
  BadURL = -1000,
  TimedOut = -1001,
  UnsupportedURL = -1002,
  CannotFindHost = -1003,
  CannotConnectToHost = -1004,
  NetworkConnectionLost = -1005,
  HTTPTooManyRedirects = -1007,
  ResourceUnavailable = -1008,
  BadServerResponse = -1011,
  FileDoesNotExist = -1100,
  FileIsDirectory = -1101,
  NoPermissionsToReadFile = -1102,
  DataLengthExceedsMaximum = -1103,
  SecureConnectionFailed = -1200,
  ServerCertificateUntrusted = -1202,
  CannotCreateFile = -3000,
  CannotWriteToFile = -3003,
};

// An error of URLErrorDomain. `detail`, when given, is added to the code's
// own description (libcurl's message, a file name...).
Error makeURLError(URLErrorCode code, const std::string& detail = {});

// True when `error` is of URLErrorDomain with this code.
bool isURLError(const Error& error, URLErrorCode code);

}  // namespace foundation
