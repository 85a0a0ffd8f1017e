#pragma once
// One QOR server simulator process (tools/qor-sim) for tests and benchmarks: started from the binary
// named by env QOR_SIM (ctest sets it) on a chosen 127.0.0.x address, with its own temporary folder
// for stored data and the request log, and stopped with SIGTERM. Only usable inside the private
// network namespace of tools/netns-run (env QOR_IN_NETNS=1); SkipReason() says why not otherwise.
// Header-only, no GoogleTest: a test calls GTEST_SKIP() << SkipReason() itself.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

extern char** environ;

class TSimProcess {
 public:
  // Empty when a simulator can be started here.
  static std::string SkipReason() {
    const char* Sim = std::getenv("QOR_SIM");
    const char* Netns = std::getenv("QOR_IN_NETNS");
    if (!Sim || !*Sim) return "QOR_SIM is not set (ctest sets it)";
    if (!Netns || std::string(Netns) != "1") return "run inside tools/netns-run";
    return {};
  }

  // Address: the loopback address to serve (one server). Dir: where data and log go; empty: a new
  // temporary folder, removed by the destructor.
  explicit TSimProcess(std::string Address = "127.0.0.2", std::filesystem::path Dir = {})
      : FAddress(std::move(Address)), FDir(std::move(Dir)) {
    if (FDir.empty()) {
      FOwnDir.emplace("qor-sim.");
      FDir = FOwnDir->Path();
    } else {
      std::filesystem::create_directories(FDir);
    }
  }
  ~TSimProcess() { Stop(); }
  TSimProcess(const TSimProcess&) = delete;
  TSimProcess& operator=(const TSimProcess&) = delete;

  // Starts qor-sim with the given extra options (the log, data folder and address are added) and
  // returns true once it printed "qor-sim: ready" (false after 10 s or when it could not start).
  bool Start(std::vector<std::string> Args = {}, const std::string& Binary = {}) {
    const std::string Sim =
        Binary.empty() ? std::string(std::getenv("QOR_SIM") ? std::getenv("QOR_SIM") : "") : Binary;
    if (Sim.empty() || FDir.empty()) return false;
    std::vector<std::string> Head = {Sim, "--quiet", "--address", FAddress, "--data", DataRoot().string()};
    if (!FDiscovery) Head.push_back("--no-discovery");
    if (FLogging) Head.insert(Head.end(), {"--log", LogPath().string()});
    Args.insert(Args.begin(), Head.begin(), Head.end());
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    int Out[2];
    if (pipe(Out) != 0) return false;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Out[0]);
    const int Rc = posix_spawn(&FPid, Sim.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(Out[1]);
    if (Rc != 0) {
      FPid = -1;
      close(Out[0]);
      return false;
    }
    std::string Seen;
    pollfd P{Out[0], POLLIN, 0};
    while (Seen.find("qor-sim: ready\n") == std::string::npos && poll(&P, 1, 10000) > 0) {
      char Buffer[256];
      const ssize_t N = read(Out[0], Buffer, sizeof Buffer);
      if (N <= 0) break;
      Seen.append(Buffer, static_cast<size_t>(N));
    }
    close(Out[0]);
    return Seen.find("qor-sim: ready\n") != std::string::npos;
  }

  // Whether Start asks for the request log (on by default; benchmarks turn it off).
  void SetLogging(bool Value) { FLogging = Value; }
  // Whether the simulator answers UDP discovery (off by default; discovery tests turn it on). Extra
  // addresses given to Start with "--address"/"--addresses" serve after Address().
  void SetDiscovery(bool Value) { FDiscovery = Value; }

  // SIGTERM and wait; the exit status (128 + signal when killed), or -1 when it was not running.
  int Stop() {
    if (FPid <= 0) return -1;
    kill(FPid, SIGTERM);
    int Status = 0;
    waitpid(FPid, &Status, 0);
    FPid = -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  }

  const std::string& Address() const { return FAddress; }
  const std::filesystem::path& Dir() const { return FDir; }
  std::filesystem::path DataRoot() const { return FDir / "data"; }
  // Where this server keeps media/<library id>/<relative name> and libraries/<library id>.xml.
  std::filesystem::path DataPath() const { return DataRoot() / FAddress; }
  std::filesystem::path LogPath() const { return FDir / "requests.log"; }
  // "http://<address>:9720/qor/api/1"
  std::string ApiUrl() const { return "http://" + FAddress + ":9720/qor/api/1"; }

  // The request log so far.
  std::string Log() const { return ReadAll(LogPath()); }
  // The request lines of the log ("GET /qor/api/1/... HTTP/1.1"), in the order they were logged.
  std::vector<std::string> RequestLines() const {
    std::vector<std::string> Lines;
    std::istringstream In(Log());
    std::string Line;
    bool AfterHead = false;
    while (std::getline(In, Line)) {
      if (AfterHead) Lines.push_back(Line);
      AfterHead = Line.rfind("--- HTTP ", 0) == 0;
    }
    return Lines;
  }
  // How often the log holds Text so far.
  size_t LogCount(const std::string& Text) const {
    const std::string All = Log();
    size_t Count = 0;
    for (size_t At = All.find(Text); At != std::string::npos; At = All.find(Text, At + Text.size())) ++Count;
    return Count;
  }
  // Waits until the log holds Text (true) or TimeoutMs passed (false).
  bool WaitForLog(const std::string& Text, int TimeoutMs = 10000) const {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Log().find(Text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  static std::string ReadAll(const std::filesystem::path& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
  }

 private:
  std::string FAddress;
  std::filesystem::path FDir;
  std::optional<qortest::TTempDir> FOwnDir;  // the folder made here, removed after Stop()
  bool FLogging = true;
  bool FDiscovery = false;
  pid_t FPid = -1;
};
