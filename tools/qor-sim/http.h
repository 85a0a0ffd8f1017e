#pragma once
// The HTTP side of the simulator. HttpService answers the system API (and the update files) on every
// simulated address: one listening thread per address, one pool of worker threads for all of them.
// SilentListener is its stand-in for --never-answer: it accepts connections and never answers.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "request_log.h"
#include "simulated_server.h"

namespace httplib {
class Server;
}

namespace qorsim {

class WorkerPool;

class HttpService {
 public:
  HttpService(const Options& Opts, Fleet& Servers, RequestLog& Log);
  ~HttpService();

  bool Start(std::string& Error);  // binds every address; returns once all of them accept
  void Stop();                     // stops listening, interrupts --slow waits, joins every thread

 private:
  struct Endpoint {
    SimulatedServer* Server = nullptr;
    std::unique_ptr<httplib::Server> Http;
    std::thread Listener;
  };

  bool Pause(int Milliseconds);  // false when the service is stopping

  const Options& FOpts;
  Fleet& FFleet;
  RequestLog& FLog;
  std::unique_ptr<WorkerPool> FPool;
  std::vector<std::unique_ptr<Endpoint>> FEndpoints;
  std::mutex FStopLock;
  std::condition_variable FStopSignal;
  bool FStopping = false;
};

class SilentListener {
 public:
  SilentListener(const Options& Opts, Fleet& Servers, RequestLog& Log);
  ~SilentListener();

  bool Start(std::string& Error);
  void Stop();

 private:
  void Run();

  const Options& FOpts;
  Fleet& FFleet;
  RequestLog& FLog;
  std::vector<int> FListeners;  // one per server, in fleet order
  int FWake = -1;
  std::thread FThread;
};

}  // namespace qorsim
