#pragma once
// The UDP discovery answer. One socket on 0.0.0.0 receives the broadcast request "Discover"; one
// socket per simulated address (bound to that address and the same port) sends that server's
// "discovered_qor" reply to the requester, so the reply's source address is the server's address.
// A request sent straight to one simulated address is answered by that server alone. Requests from
// outside the loopback network are never answered. One thread of its own.

#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "request_log.h"
#include "simulated_server.h"

namespace qorsim {

class DiscoveryResponder {
 public:
  DiscoveryResponder(const Options& Opts, Fleet& Servers, RequestLog& Log);
  ~DiscoveryResponder();

  bool Start(std::string& Error);
  void Stop();

 private:
  void Run();
  // Received on socket Index: 0 is the one on 0.0.0.0, 1.. the servers' own sockets in fleet order.
  void Answer(size_t Index, const std::string& Datagram, const void* From);

  const Options& FOpts;
  Fleet& FFleet;
  RequestLog& FLog;
  std::vector<int> FSockets;
  int FWake = -1;
  std::thread FThread;
};

}  // namespace qorsim
