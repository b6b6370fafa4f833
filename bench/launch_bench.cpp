// Process start → root component running: the built app beside the least
// program that runs the same bundle in the same engine (launch_minimal), for
// bundles of 1 MB and 5 MB made of real functions, and for one with the
// component alone (what starting each program costs).
//
//   launch_bench [rounds]      (default 15)
//
// Each round starts, interleaved, the app (a copy of the built package whose
// app.bundle.js is the bundle, with XDG_DATA_HOME in a directory of its own so
// that no installed bundle is found and no snapshot named), launch_minimal,
// and launch_minimal_linked (the same program loading every shared library
// the app loads), and times from just before the spawn to the line the
// component prints on standard output. The app is then ended with SIGTERM.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/Rounds.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kReady = "component running";

// About `size` bytes of script: a table of distinct functions, some of them
// called while the bundle loads, and the root component, which calls one
// more and says it runs.
std::string makeBundle(std::size_t size) {
  std::string text = "'use strict';\nconst table = {};\n";
  for (int i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    text += "table.f" + n + " = function (limit, seed) {\n  let sum = " + n +
            ";\n  for (let i = 0; i < limit; i++) { sum = (sum * 31 + i + seed) % 1000003; }\n"
            "  const parts = [sum, limit, seed].map((v) => v.toString(16));\n"
            "  return { name: 'f" + n + "', value: sum, text: parts.join('-') };\n};\n";
    if (i % 500 == 0) text += "table.f" + n + "(10, " + n + ");\n";
  }
  text += "native.registerComponent('VelmoApp', function (root) {\n"
          "  console.log('" + std::string(kReady) + " ' + (table.f1 ? table.f1(5, 2).text : ''));\n});\n";
  return text;
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The environment with `drop`ped names removed and `add` added.
std::vector<std::string> environmentWith(const std::vector<std::string>& drop, const std::vector<std::string>& add) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    bool dropped = false;
    for (const auto& name : drop) dropped |= text.rfind(name + "=", 0) == 0;
    if (!dropped) out.push_back(text);
  }
  out.insert(out.end(), add.begin(), add.end());
  return out;
}

// Starts `arguments` and times until a line containing kReady comes on its
// standard output; then ends it (SIGTERM, unless it ended already) and waits.
std::optional<double> timeToReady(std::vector<std::string> arguments, std::vector<std::string> environment) {
  std::vector<char*> argv, envp;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::optional<double> elapsed;
  std::string seen;
  while (spawned == 0) {
    pollfd poll{out[0], POLLIN, 0};
    if (::poll(&poll, 1, 30'000) <= 0) break;
    char chunk[4096];
    ssize_t got = read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    seen.append(chunk, static_cast<std::size_t>(got));
    if (seen.find(kReady) != std::string::npos) {
      elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      break;
    }
  }
  close(out[0]);
  if (spawned != 0) return std::nullopt;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  char pattern[] = "/tmp/velmo-launch-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "data");
  const auto appEnvironment =
      environmentWith({"VELMO_SNAPSHOT", "XDG_DATA_HOME"}, {"XDG_DATA_HOME=" + (root / "data").string()});
  const auto plainEnvironment = environmentWith({}, {});

  std::vector<bench::Client> clients;
  // 0: the component alone, which shows what starting each program costs.
  for (std::size_t megabytes : {0, 1, 5}) {
    const std::string size = megabytes ? std::to_string(megabytes) + " MB" : "no functions";
    const fs::path package = root / (std::to_string(megabytes) + "MB") / "VelmoApp.app";
    fs::create_directories(package.parent_path());
    fs::copy(VELMO_PACKAGE_DIR, package, fs::copy_options::recursive);
    const std::string bundle = makeBundle(megabytes * 1024 * 1024);
    writeFile(package / "app.bundle.js", bundle);
    const std::string bundlePath = (package / "app.bundle.js").string();
    clients.push_back({"launch_minimal, " + size, [=] {
                         return timeToReady({VELMO_LAUNCH_MINIMAL, bundlePath}, plainEnvironment);
                       }});
    clients.push_back({"launch_minimal with the app's libraries, " + size, [=] {
                         return timeToReady({VELMO_LAUNCH_MINIMAL_LINKED, bundlePath}, plainEnvironment);
                       }});
    clients.push_back({"VelmoApp, " + size, [=] {
                         return timeToReady({(package / "VelmoApp").string()}, appEnvironment);
                       }});
  }

  auto rows = bench::runRounds(clients, rounds);
  fs::remove_all(root);
  if (!rows) return 1;
  std::printf("%d rounds, process start → root component running\n\n", rounds);
  std::printf("| client | median ms | best ms | median / launch_minimal |\n|---|---|---|---|\n");
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const auto& row = (*rows)[i];
    const auto& baseline = (*rows)[i - i % 3];
    std::printf("| %s | %.1f | %.1f | %.2f |\n", row.name.c_str(), row.median(), row.best(),
                row.median() / baseline.median());
  }
  return 0;
}
