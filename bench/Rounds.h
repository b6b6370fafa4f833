#pragma once

// For the benchmarks that time whole jobs, a round at a time, against a
// command line tool: running a program, interleaved rounds, and the table of
// medians that bench/README.md quotes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// What a program run by runChild() did: whether it exited with status 0,
// and its standard output when that was kept.
struct ChildRun {
  bool ok = false;
  std::string output;
};

// Runs a program (looked up in PATH) and waits for it, keeping its standard
// output when asked and throwing it away otherwise.
inline ChildRun runChild(std::vector<std::string> arguments, bool keepOutput) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (keepOutput && pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (keepOutput) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ChildRun run;
  if (keepOutput) {
    close(pipeFds[1]);
    if (spawned == 0) {
      char buffer[256];
      ssize_t got;
      while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
  }
  if (spawned != 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Runs a program with its standard output thrown away and waits; true when
// it exits with status 0.
inline bool runQuietly(std::vector<std::string> arguments) { return runChild(std::move(arguments), false).ok; }

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One way of doing the job. A round gives the milliseconds to record, or
// nothing when it failed.
struct Client {
  std::string name;
  std::function<std::optional<double>()> round;
};

// A round that records the wall-clock time of `job`, which answers whether
// it worked.
inline std::function<std::optional<double>()> wallClock(std::function<bool()> job) {
  return [job = std::move(job)]() -> std::optional<double> {
    auto start = std::chrono::steady_clock::now();
    if (!job()) return std::nullopt;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
}

struct Row {
  std::string name;
  std::vector<double> milliseconds;
  double median() const { return bench::median(milliseconds); }
  double best() const { return *std::min_element(milliseconds.begin(), milliseconds.end()); }
};

// Runs `rounds` rounds of every client, interleaved so that a slow moment of
// the machine hits every client. Nothing when a round fails (named on
// standard error).
inline std::optional<std::vector<Row>> runRounds(const std::vector<Client>& clients, int rounds) {
  std::vector<Row> rows;
  for (const auto& client : clients) rows.push_back(Row{client.name, {}});
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      std::optional<double> milliseconds = clients[i].round();
      if (!milliseconds) {
        std::fprintf(stderr, "%s failed\n", clients[i].name.c_str());
        return std::nullopt;
      }
      rows[i].milliseconds.push_back(*milliseconds);
    }
  }
  return rows;
}

// The table of medians and bests, with each median over the first row's.
inline void printTable(const std::vector<Row>& rows, const char* baseline) {
  std::printf("| client | median ms | best ms | median / %s |\n|---|---|---|---|\n", baseline);
  for (const auto& row : rows) {
    std::printf("| %s | %.1f | %.1f | %.2f |\n", row.name.c_str(), row.median(), row.best(),
                row.median() / rows.front().median());
  }
}

}  // namespace bench
