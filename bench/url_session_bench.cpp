// HEAD then GET of a 10 MB file on loopback: URLSession beside the curl
// command line tool, in one run against one local sendfile server.
//
//   bench/url_session_bench [rounds]     (default 20)
//
// Each round of each client starts cold: a new session (or a new curl
// process) per HEAD + GET pair. Prints the median and best times in
// milliseconds and the ratio to curl.

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/Rounds.h"
#include "bench/SendfileServer.h"
#include "platform/foundation/URLSession.h"

namespace {

using Clock = std::chrono::steady_clock;
using foundation::URL;
using foundation::URLRequest;
using foundation::URLSession;

constexpr std::size_t BodySize = 10 * 1024 * 1024;

// Runs curl through the shell with -w, giving curl's own time_total in
// milliseconds (its transfer without process start-up), or -1 on failure.
double curlOwnTime(const std::string& options, const std::string& address) {
  std::string command = "curl " + options + " -w '\\n%{time_total}\\n' '" + address + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string output;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
  if (pclose(pipe) != 0) return -1;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return std::atof(output.substr(output.find_last_of('\n') + 1).c_str()) * 1000;
}

// Waits for one completion handler.
class Done {
 public:
  void signal(bool ok) {
    std::lock_guard lock(mutex_);
    done_ = true;
    ok_ = ok;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    return ok_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool ok_ = false;
};

bool sessionHead(URLSession& session, const URL& url) {
  URLRequest request(url);
  request.setHTTPMethod("HEAD");
  Done done;
  session.dataTaskWithRequest(request, [&](auto, auto response, auto error) { done.signal(response && !error); })
      ->resume();
  return done.wait();
}

bool sessionGetData(URLSession& session, const URL& url) {
  Done done;
  session
      .dataTaskWithURL(url, [&](auto data, auto, auto error) { done.signal(!error && data && data->size() == BodySize); })
      ->resume();
  return done.wait();
}

bool sessionDownload(URLSession& session, const URL& url) {
  Done done;
  session.downloadTaskWithURL(url, [&](auto location, auto, auto error) { done.signal(location && !error); })->resume();
  return done.wait();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  std::string pattern = (std::filesystem::temp_directory_path() / "url-session-bench-XXXXXX").string();
  const std::filesystem::path directory = mkdtemp(pattern.data());
  std::ofstream(directory / "file.pdf") << std::string(BodySize, 'x');
  auto server = std::make_unique<bench::SendfileServer>(directory);
  if (!server->port()) return 1;
  const std::string address = server->url("/file.pdf");
  const URL url = URL::parse(address).value();

  const std::vector<bench::Client> clients = {
      {"curl -sI, then curl -so /dev/null", bench::wallClock([&] {
         return bench::runQuietly({"curl", "-sI", address}) && bench::runQuietly({"curl", "-so", "/dev/null", address});
       })},
      {"(curl's own time_total for the same two, no process start)",
       [&]() -> std::optional<double> {
         double head = curlOwnTime("-sI", address);
         double get = curlOwnTime("-so /dev/null", address);
         if (head < 0 || get < 0) return std::nullopt;
         return head + get;
       }},
      {"URLSession HEAD, then GET (data task)", bench::wallClock([&] {
         auto session = URLSession::create("bench");
         return sessionHead(*session, url) && sessionGetData(*session, url);
       })},
      {"URLSession HEAD, then GET (download task)", bench::wallClock([&] {
         auto session = URLSession::create("bench");
         return sessionHead(*session, url) && sessionDownload(*session, url);
       })},
  };
  std::optional<std::vector<bench::Row>> rows = bench::runRounds(clients, rounds);
  server.reset();
  std::filesystem::remove_all(directory);

  if (!rows) return 1;

  std::printf("\nHEAD then GET of %zu MB on loopback, %d rounds\n\n", BodySize / (1024 * 1024), rounds);
  bench::printTable(*rows, "curl");
  return 0;
}
