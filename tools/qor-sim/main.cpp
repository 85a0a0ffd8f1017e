// qor-sim: simulated QOR servers on loopback addresses, for tests, benchmarks and the demo.
// Prints "qor-sim: ready" on stdout once every port is bound; SIGTERM or SIGINT end it cleanly.

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "discovery.h"
#include "http.h"
#include "options.h"
#include "request_log.h"
#include "simulated_server.h"

namespace fs = std::filesystem;
using namespace qorsim;

namespace {

int Fail(const std::string& Message) {
  std::cerr << "qor-sim: " << Message << std::endl;
  return 1;
}

// A fresh folder under the platform's temporary folder; empty on failure.
std::string MakeTemporaryDataDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-sim.XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see the synchronisation inside code built without it: the guarded
// function-local statics of the cpp-httplib library and glibc's own time-zone lock (mktime).
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\nrace:tzset_internal\n";
}
#endif

int main(int argc, char** argv) {
  ParsedCommandLine cl = ParseCommandLine(argc, argv);
  if (cl.ShowHelp) {
    std::cout << HelpText();
    return 0;
  }
  if (!cl.Error.empty()) {
    std::cerr << "qor-sim: " << cl.Error << "\nTry 'qor-sim --help'." << std::endl;
    return 2;
  }
  Options& opts = cl.Opts;

  // Every thread inherits this mask, so the signals reach only the sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (!std::getenv("QOR_IN_NETNS"))
    std::cerr << "qor-sim: warning: not inside tools/netns-run; listening on loopback only" << std::endl;

  bool temporaryData = opts.DataDir.empty();
  if (temporaryData) {
    opts.DataDir = MakeTemporaryDataDir();
    if (opts.DataDir.empty()) return Fail("cannot create a temporary data folder");
  }
  std::error_code ec;
  fs::create_directories(opts.DataDir, ec);
  if (ec) return Fail("cannot create the data folder " + opts.DataDir);

  std::FILE* logFile = nullptr;
  if (!opts.LogFile.empty() && !(logFile = RequestLog::OpenFile(opts.LogFile)))
    return Fail("cannot open the log file " + opts.LogFile);
  RequestLog log(!opts.Quiet, logFile);
  Fleet fleet(opts, opts.DataDir);
  fleet.Changed();

  std::string error;
  std::unique_ptr<HttpService> http;
  std::unique_ptr<SilentListener> silent;
  std::unique_ptr<DiscoveryResponder> discovery;
  bool started = true;
  if (opts.NeverAnswer) {
    silent = std::make_unique<SilentListener>(opts, fleet, log);
    started = silent->Start(error);
  } else {
    http = std::make_unique<HttpService>(opts, fleet, log);
    started = http->Start(error);
  }
  if (started && opts.Discovery) {
    discovery = std::make_unique<DiscoveryResponder>(opts, fleet, log);
    started = discovery->Start(error);
  }
  if (!started) {
    if (temporaryData) fs::remove_all(opts.DataDir, ec);
    return Fail(error);
  }

  std::cout << "qor-sim: ready" << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);

  if (discovery) discovery->Stop();
  if (http) http->Stop();
  if (silent) silent->Stop();
  fleet.Changed();
  if (temporaryData) fs::remove_all(opts.DataDir, ec);
  return 0;
}
