#pragma once
// An IPv4 UDP socket with one binding (local address and port) and a listener thread of its own.
// Every datagram that arrives (at most 8192 bytes; a longer one is cut there) is handed to the main
// thread, in order of arrival, and raises OnDatagram there with its source address and port. The
// hand-over runs in slices of a few milliseconds, each a call of the main thread's queue, so that a
// flood of datagrams never holds the main thread for long; memory is bounded by MaxWaitingBytes.
//
// Threads: create, open, send, close and destroy on the main thread (open, send and close check it in
// debug builds); OnDatagram runs on the main thread and may close or destroy the socket. Datagrams
// still queued when the socket closes are dropped. Closing stops the listener at once (it never
// waits for the main thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TUdpSocket;

// Bytes: the datagram; PeerAddress: its source address in dotted form; PeerPort: its source port.
using TUdpDatagramEvent = std::function<void(TUdpSocket* Sender, const std::string& Bytes,
                                             const std::string& PeerAddress, uint16_t PeerPort)>;

enum class TUdpOpenResult {
  orOk,
  orAddressInUse,  // the port is taken on that address: another port may work
  orFailed         // anything else: a bad or unknown local address, no sockets left, already open
};

class TUdpSocket {
 public:
  // The receive buffer: longer datagrams are cut to this size.
  static constexpr size_t MaxDatagramSize = 8192;
  // While this many bytes of datagrams wait for the main thread, further datagrams are dropped.
  static constexpr size_t MaxWaitingBytes = size_t{8} << 20;

  TUdpSocket();
  ~TUdpSocket();  // closes

  TUdpSocket(const TUdpSocket&) = delete;
  TUdpSocket& operator=(const TUdpSocket&) = delete;

  // Binds to LocalAddress (dotted IPv4; "0.0.0.0" for every address) and LocalPort (0: a free port
  // that the system picks) and starts the listener. No address reuse: a port in use is refused.
  [[nodiscard]] TUdpOpenResult Open(const std::string& LocalAddress, uint16_t LocalPort);
  // Stops the listener, waits for it and releases the socket; nothing more is delivered. Safe to
  // call twice or on a socket never opened.
  void Close();
  bool Active() const;

  // The binding, valid while active ("" and 0 otherwise).
  std::string LocalAddress() const;
  uint16_t LocalPort() const;

  // Allows or forbids sending to broadcast addresses (SO_BROADCAST). False when not active.
  [[nodiscard]] bool SetBroadcast(bool Enabled);
  // Sends one datagram from the binding to Address:Port; true when the system took all of it.
  [[nodiscard]] bool SendTo(const std::string& Address, uint16_t Port, std::string_view Bytes);

  // Raised on the main thread for every datagram received while active.
  TUdpDatagramEvent OnDatagram;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
