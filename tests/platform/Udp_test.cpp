/*
 * Tests TUdpSocket over loopback and broadcast, driving the main thread with the pump helpers
 * because the tests expect OnDatagram to run there. Sockets open on port 0 so the system picks the
 * port, which is then read back with LocalPort. Besides exchange and broadcast, the cases cover
 * the datagram size cap, the reasons Open can fail, and closing or freeing a socket dropping what
 * is already queued. They also cover a handler that frees its socket or throws, large bursts
 * handed over in order and in slices, and the bound on bytes waiting for the main thread.
 */
#include "platform/Udp.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "support/MainThreadPump.h"

namespace {

using qortest::PumpUntil;

// One received datagram as given to OnDatagram: the payload, the sender's address and the sender's
// port.
struct TDatagram {
  std::string Bytes;
  std::string From;
  uint16_t FromPort = 0;
};

// Collects what a socket receives.
void Collect(TUdpSocket& Socket, std::vector<TDatagram>& Into) {
  // Into is captured by reference, so the vector must outlive the socket's use of this handler;
  // each call also checks that it runs on the main thread.
  Socket.OnDatagram = [&Into](TUdpSocket*, const std::string& Bytes, const std::string& From, uint16_t Port) {
    EXPECT_TRUE(MainThread::IsMainThread());
    Into.push_back({Bytes, From, Port});
  };
}

TEST(Udp, TwoSocketsExchangeDatagrams) {
  TUdpSocket A, B;
  ASSERT_EQ(A.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  ASSERT_EQ(B.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  EXPECT_TRUE(A.Active());
  EXPECT_EQ(A.LocalAddress(), "127.0.0.1");
  EXPECT_NE(A.LocalPort(), 0);
  std::vector<TDatagram> AGot, BGot;
  Collect(A, AGot);
  // B answers every datagram back to its sender, so A receiving the reply implies B received
  // first; waiting on AGot alone therefore covers both directions.
  B.OnDatagram = [&BGot](TUdpSocket* Self, const std::string& Bytes, const std::string& From, uint16_t Port) {
    BGot.push_back({Bytes, From, Port});
    EXPECT_TRUE(Self->SendTo(From, Port, "<reply/>"));
  };

  ASSERT_TRUE(A.SendTo("127.0.0.1", B.LocalPort(), "Discover"));
  ASSERT_TRUE(PumpUntil([&] { return AGot.size() == 1; }));
  ASSERT_EQ(BGot.size(), 1u);
  EXPECT_EQ(BGot[0].Bytes, "Discover");
  EXPECT_EQ(BGot[0].From, "127.0.0.1");
  EXPECT_EQ(BGot[0].FromPort, A.LocalPort());
  EXPECT_EQ(AGot[0].Bytes, "<reply/>");
  EXPECT_EQ(AGot[0].FromPort, B.LocalPort());
}

TEST(Udp, BroadcastReachesASocketOnAllAddresses) {
  TUdpSocket Listener, Sender;
  ASSERT_EQ(Listener.Open("0.0.0.0", 0), TUdpOpenResult::orOk);
  ASSERT_EQ(Sender.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  std::vector<TDatagram> Got;
  Collect(Listener, Got);

  EXPECT_FALSE(Sender.SendTo("255.255.255.255", Listener.LocalPort(), "Discover"));  // not permitted yet
  ASSERT_TRUE(Sender.SetBroadcast(true));
  ASSERT_TRUE(Sender.SendTo("255.255.255.255", Listener.LocalPort(), "Discover"));
  ASSERT_TRUE(PumpUntil([&] { return !Got.empty(); }));
  EXPECT_EQ(Got[0].Bytes, "Discover");
  EXPECT_EQ(Got[0].From, "127.0.0.1");
  EXPECT_EQ(Got[0].FromPort, Sender.LocalPort());
}

TEST(Udp, DatagramsUpTo8192BytesArriveWholeLongerOnesAreCut) {
  TUdpSocket A, B;
  ASSERT_EQ(A.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  ASSERT_EQ(B.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  std::vector<TDatagram> Got;
  Collect(B, Got);
  std::string Full(TUdpSocket::MaxDatagramSize, '\0');
  // A repeating byte pattern over all MaxDatagramSize bytes, so any lost, moved or extra byte
  // shows as a mismatch.
  for (size_t i = 0; i < Full.size(); ++i) Full[i] = static_cast<char>(i % 253);
  const std::string Longer = Full + "tail";
  ASSERT_TRUE(A.SendTo("127.0.0.1", B.LocalPort(), Full));
  ASSERT_TRUE(A.SendTo("127.0.0.1", B.LocalPort(), Longer));
  ASSERT_TRUE(PumpUntil([&] { return Got.size() == 2; }));
  EXPECT_TRUE(Got[0].Bytes == Full);
  // Longer is MaxDatagramSize + 4 bytes; the receiver keeps only its first MaxDatagramSize bytes,
  // which equal Full, rather than dropping it.
  EXPECT_TRUE(Got[1].Bytes == Full);
}

TEST(Udp, OpenReportsWhyItFailed) {
  TUdpSocket A, B;
  ASSERT_EQ(A.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  // The second Open fails but A stays bound, as the address-in-use result on the next line shows.
  EXPECT_EQ(A.Open("127.0.0.1", 0), TUdpOpenResult::orFailed);  // already open
  EXPECT_EQ(B.Open("127.0.0.1", A.LocalPort()), TUdpOpenResult::orAddressInUse);
  // A failed Open leaves the socket inactive, so the same B object can be used for the attempts
  // that follow.
  EXPECT_FALSE(B.Active());
  EXPECT_EQ(B.Open("192.0.2.1", 0), TUdpOpenResult::orFailed);  // no such local address
  EXPECT_EQ(B.Open("not an address", 0), TUdpOpenResult::orFailed);
  EXPECT_FALSE(B.SendTo("127.0.0.1", A.LocalPort(), "x"));  // not open
  EXPECT_FALSE(B.SetBroadcast(true));
  // LocalPort reads 0 on a socket that is not open.
  EXPECT_EQ(B.LocalPort(), 0);
  // A port that was freed can be bound again.
  const uint16_t Port = A.LocalPort();
  // Closing A releases its port at once, so B binds that exact port straight away.
  A.Close();
  EXPECT_EQ(B.Open("127.0.0.1", Port), TUdpOpenResult::orOk);
}

TEST(Udp, CloseWithTheListenerRunningReturnsAndDropsWhatIsQueued) {
  TUdpSocket Sender;
  ASSERT_EQ(Sender.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  auto Receiver = std::make_unique<TUdpSocket>();
  ASSERT_EQ(Receiver->Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  int Heard = 0;
  Receiver->OnDatagram = [&Heard](TUdpSocket*, const std::string&, const std::string&, uint16_t) { ++Heard; };

  // Not pumped: the datagram waits in the main thread's queue when the socket goes.
  const size_t Before = MainThread::PendingCount();
  ASSERT_TRUE(Sender.SendTo("127.0.0.1", Receiver->LocalPort(), "late"));
  // Waits for the listener to queue the datagram for the main thread, measured against the pending
  // count taken before the send.
  qortest::WaitUntilQueued(Before, 10000);
  Receiver.reset();
  // One pass over the main thread's queue; the datagram queued before the reset must not reach the
  // handler of the freed socket.
  MainThread::CheckSynchronize(50);
  EXPECT_EQ(Heard, 0);

  // Open and close again and again while idle: every close ends its listener.
  for (int i = 0; i < 50; ++i) {
    TUdpSocket S;
    ASSERT_EQ(S.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
    S.Close();
    // A second Close on a closed socket must be harmless and leave it inactive.
    S.Close();
    EXPECT_FALSE(S.Active());
  }
}

TEST(Udp, AHandlerMayDestroyItsSocket) {
  TUdpSocket Sender;
  ASSERT_EQ(Sender.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  auto Receiver = std::make_unique<TUdpSocket>();
  ASSERT_EQ(Receiver->Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  int Heard = 0;
  // The handler frees its own socket on the first datagram, so the second, already sent, must
  // never be delivered.
  Receiver->OnDatagram = [&](TUdpSocket*, const std::string&, const std::string&, uint16_t) {
    ++Heard;
    Receiver.reset();
  };
  // The port is read before sending because Receiver becomes null inside the handler.
  const uint16_t Port = Receiver->LocalPort();
  ASSERT_TRUE(Sender.SendTo("127.0.0.1", Port, "one"));
  ASSERT_TRUE(Sender.SendTo("127.0.0.1", Port, "two"));
  ASSERT_TRUE(PumpUntil([&] { return Heard > 0; }));
  // One more pass gives the second datagram its chance to be delivered, and the next check
  // requires that it never is.
  MainThread::CheckSynchronize(50);
  EXPECT_EQ(Heard, 1);
  EXPECT_EQ(Receiver, nullptr);
}

// Sends Count datagrams "0", "1", ... from a socket of its own and gives the listener time to take
// them all off the wire.
void SendNumbered(uint16_t Port, int Count, size_t Size = 0) {
  TUdpSocket Sender;
  ASSERT_EQ(Sender.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  for (int i = 0; i < Count; ++i) {
    std::string Bytes = std::to_string(i);
    // Pads with '.' up to Size, so std::stoi still reads the number (it stops at the first
    // non-digit) while each datagram has the wanted length; a Size of 0 leaves the bare number.
    if (Bytes.size() < Size) Bytes.resize(Size, '.');
    ASSERT_TRUE(Sender.SendTo("127.0.0.1", Port, Bytes));
    if (i % 8 == 7) TThread::Sleep(1);  // within what the system buffers for the receiver
  }
  // The final 100 ms lets the receiving side read everything before the caller pumps; Sender
  // closes as the function returns.
  TThread::Sleep(100);
}

int Number(const TDatagram& Datagram) {
  // std::stoi throws if the bytes do not start with a number, so a corrupt datagram fails the test
  // loudly.
  return std::stoi(Datagram.Bytes);
}

TEST(Udp, ManyDatagramsAreHandedOverInSlicesInOrder) {
  TUdpSocket Receiver;
  ASSERT_EQ(Receiver.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  std::vector<TDatagram> Got;
  Receiver.OnDatagram = [&Got](TUdpSocket*, const std::string& Bytes, const std::string& From,
                               uint16_t Port) {
    TThread::Sleep(2);  // a slow handler: the hand-over yields long before all are handled
    Got.push_back({Bytes, From, Port});
  };
  constexpr int Count = 100;
  SendNumbered(Receiver.LocalPort(), Count);

  // Work queued after the datagrams runs in the first pass of the queue, not after all of them.
  bool OtherWorkRan = false;
  // Queued only after SendNumbered returned, behind the datagrams; a single CheckSynchronize(0)
  // pass must reach it while only part of the 100 slow datagrams has been handled.
  MainThread::Queue([&] { OtherWorkRan = true; });
  MainThread::CheckSynchronize(0);
  EXPECT_TRUE(OtherWorkRan);
  EXPECT_GT(Got.size(), 0u);
  EXPECT_LT(Got.size(), static_cast<size_t>(Count));

  // The remaining datagrams arrive over later passes and must keep their send order 0 to 99.
  ASSERT_TRUE(PumpUntil([&] { return Got.size() == Count; }));
  for (int i = 0; i < Count; ++i) EXPECT_EQ(Number(Got[static_cast<size_t>(i)]), i);
}

TEST(Udp, AHandlerThatRaisesLeavesTheRestToBeHandedOver) {
  TUdpSocket Receiver;
  ASSERT_EQ(Receiver.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  std::vector<TDatagram> Got;
  Receiver.OnDatagram = [&Got](TUdpSocket*, const std::string& Bytes, const std::string& From,
                               uint16_t Port) {
    Got.push_back({Bytes, From, Port});
    // Throwing on the second datagram, "1", makes the exception leave the pump that ran the
    // handler.
    if (Bytes == "1") throw std::runtime_error("handler failed");
  };
  SendNumbered(Receiver.LocalPort(), 4);
  // The exception surfaces from PumpUntil itself; later pumping must still deliver "2" and "3"
  // after the one that threw, all in order.
  EXPECT_THROW(PumpUntil([&] { return Got.size() >= 2; }), std::runtime_error);
  ASSERT_TRUE(PumpUntil([&] { return Got.size() == 4; }));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Number(Got[static_cast<size_t>(i)]), i);
}

TEST(Udp, WhatWaitsForTheMainThreadIsBounded) {
  TUdpSocket Receiver;
  ASSERT_EQ(Receiver.Open("127.0.0.1", 0), TUdpOpenResult::orOk);
  std::vector<TDatagram> Got;
  Collect(Receiver, Got);
  // Not pumped meanwhile: more full-size datagrams than may wait.
  constexpr size_t Limit = TUdpSocket::MaxWaitingBytes / TUdpSocket::MaxDatagramSize;
  SendNumbered(Receiver.LocalPort(), static_cast<int>(Limit + 200), TUdpSocket::MaxDatagramSize);
  qortest::PumpFor(200);
  EXPECT_GT(Got.size(), 0u);
  // At most Limit datagrams arrive and the rest are dropped; those kept stay in increasing send
  // order, though gaps are allowed.
  EXPECT_LE(Got.size(), Limit);
  for (size_t i = 1; i < Got.size(); ++i) EXPECT_LT(Number(Got[i - 1]), Number(Got[i]));

  // Once handed over, new datagrams are taken again.
  Got.clear();
  // Small datagrams sent after the backlog was handled show that the listener accepts again once
  // the waiting bytes are taken.
  SendNumbered(Receiver.LocalPort(), 3);
  ASSERT_TRUE(PumpUntil([&] { return Got.size() == 3; }));
}

}  // namespace
