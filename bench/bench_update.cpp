// The update check against a server of its own on 127.0.0.1, inside a private network namespace
// (bench/run-update): peak memory of the check while a payload arrives.
//
// Endless: the record offers an archive whose answer has no length and never ends; the check must
// stop it at the cap (a failed download, no update offered) with flat memory.
// Whole: an archive of exactly the cap's size is downloaded, offered and saved; the saved file must
// hold the served bytes.
//
// Usage: bench_update [--cap-mb N] [--limit-mb M] [--work DIR]
// Lines: update: payload=endless cap_mb=N served_mb=S offered=no seconds=T peak_rss_mb=P
//        update: payload=whole mb=N offered=yes saved_same=yes seconds=T peak_rss_mb=P
//        update: cap_mb=N peak_rss_mb=P limit_mb=M
// The exit status is 1 when the endless payload is offered, the whole one is not or is saved wrong,
// or the peak resident memory exceeds M.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/core/CliTool_ApplicationUpdate.h"
#include "platform/Files.h"
#include "platform/Thread.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr size_t kChunk = 1 << 16;

// Byte I of every payload: the same pattern for the server and the check of the saved file.
char PayloadByte(uint64_t I) {
  return static_cast<char>((I * 2654435761u) >> 11);
}

void FillChunk(uint64_t Offset, char* Out, size_t Size) {
  for (size_t K = 0; K < Size; ++K) Out[K] = PayloadByte(Offset + K);
}

double PeakRssMb() {
  struct rusage Usage {};
  getrusage(RUSAGE_SELF, &Usage);
  return static_cast<double>(Usage.ru_maxrss) / 1024.0;
}

bool SendAll(int Fd, const char* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t Put = ::send(Fd, Data, Size, MSG_NOSIGNAL);
    if (Put <= 0) return false;
    Data += Put;
    Size -= static_cast<size_t>(Put);
  }
  return true;
}

// One connection at a time: GET /record.xml answers the record, GET /endless an answer without a
// length that never ends, GET /whole an answer of WholeBytes.
class TServer {
 public:
  explicit TServer(uint64_t WholeBytes) : FWholeBytes(WholeBytes) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof Address;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 ||
        ::listen(FListen, 8) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&Address), &Length) != 0) {
      std::perror("bench_update: server");
      std::exit(2);
    }
    FPort = ntohs(Address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TServer() {
    FStop = true;
    ::shutdown(FListen, SHUT_RDWR);
    FThread.join();
    ::close(FListen);
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  uint64_t EndlessServed() const { return FEndlessServed.load(); }

 private:
  void Serve() {
    while (!FStop) {
      const int Client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (Client < 0) continue;
      Answer(Client);
      ::close(Client);
    }
  }

  void Answer(int Client) {
    std::string Head;
    char Byte;
    while (Head.find("\r\n\r\n") == std::string::npos && ::recv(Client, &Byte, 1, 0) == 1) Head += Byte;
    const size_t Space = Head.find(' ');
    const std::string Target = Head.substr(Space + 1, Head.find(' ', Space + 1) - Space - 1);
    if (Target == "/record.xml") {
      const std::string Body =
          "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" "
          "standalone=\"yes\"?><QORv2_Application_Update>"
          "<application_update><version>9.9</version><updater_mac_url>" +
          Base() +
          "/none</updater_mac_url><setup_mac_filename>update.zip</setup_mac_filename><setup_mac_url>" +
          Base() + FPayloadPath +
          "</setup_mac_url><setup_mac_kind>ZIP</setup_mac_kind></application_update>" +
          "</QORv2_Application_Update>";
      const std::string Answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + Body;
      SendAll(Client, Answer.data(), Answer.size());
      return;
    }
    const bool Endless = Target == "/endless";
    std::string Answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (!Endless) Answer += "Content-Length: " + std::to_string(FWholeBytes) + "\r\n";
    Answer += "\r\n";
    if (!SendAll(Client, Answer.data(), Answer.size())) return;
    std::vector<char> Chunk(kChunk);
    for (uint64_t Offset = 0; Endless || Offset < FWholeBytes;) {
      const size_t Size =
          Endless ? kChunk : static_cast<size_t>(std::min<uint64_t>(kChunk, FWholeBytes - Offset));
      FillChunk(Offset, Chunk.data(), Size);
      if (!SendAll(Client, Chunk.data(), Size)) break;
      Offset += Size;
      if (Endless) FEndlessServed = Offset;
    }
  }

 public:
  std::string FPayloadPath = "/endless";

 private:
  uint64_t FWholeBytes;
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<uint64_t> FEndlessServed{0};
  std::thread FThread;
};

// One check; true when it reported within the time limit.
bool RunCheck(TCliTool_ApplicationUpdate& Tool, const std::string& Url) {
  bool Reported = false;
  Tool.OnUpdateAvailable = [&](TObject*) { Reported = true; };
  Tool.CheckForUpdate(Url);
  const auto Deadline = TClock::now() + std::chrono::minutes(10);
  while (!Reported && TClock::now() < Deadline) MainThread::CheckSynchronize(50);
  return Reported;
}

// The saved file holds exactly Size bytes of the payload pattern.
bool SavedSame(const std::string& Path, uint64_t Size) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  std::vector<char> Got(kChunk), Want(kChunk);
  uint64_t Offset = 0;
  bool Same = true;
  for (;;) {
    const ssize_t N = ::read(Fd, Got.data(), kChunk);
    if (N <= 0) break;
    FillChunk(Offset, Want.data(), static_cast<size_t>(N));
    Same = Same && std::memcmp(Got.data(), Want.data(), static_cast<size_t>(N)) == 0;
    Offset += static_cast<uint64_t>(N);
  }
  ::close(Fd);
  return Same && Offset == Size;
}

double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int64_t CapMb = 1024;
  double LimitMb = 64;
  std::string Work = GetTempPath();
  for (int I = 1; I + 1 < argc; I += 2) {
    const std::string Key = argv[I];
    if (Key == "--cap-mb")
      CapMb = std::atoll(argv[I + 1]);
    else if (Key == "--limit-mb")
      LimitMb = std::atof(argv[I + 1]);
    else if (Key == "--work")
      Work = argv[I + 1];
    else {
      std::fprintf(stderr, "usage: bench_update [--cap-mb N] [--limit-mb M] [--work DIR]\n");
      return 2;
    }
  }
  const int64_t Cap = CapMb << 20;
  ::setenv("TMP", Work.c_str(), 1);  // the scratch files go there
  TServer Server(static_cast<uint64_t>(Cap));
  bool Ok = true;

  {
    TCliTool_ApplicationUpdate Tool(nullptr, "1.0");
    Tool.SetMaxPayloadBytes(Cap);
    const auto Start = TClock::now();
    const bool Reported = RunCheck(Tool, Server.Base() + "/record.xml");
    const bool Offered = Tool.UpdateAvailable();
    std::printf(
        "update: payload=endless cap_mb=%lld served_mb=%.0f offered=%s seconds=%.2f peak_rss_mb=%.1f\n",
        static_cast<long long>(CapMb), static_cast<double>(Server.EndlessServed()) / (1 << 20),
        Offered ? "yes" : "no", SecondsSince(Start), PeakRssMb());
    Ok = Ok && Reported && !Offered;
  }
  const double EndlessPeak = PeakRssMb();

  {
    Server.FPayloadPath = "/whole";
    TCliTool_ApplicationUpdate Tool(nullptr, "1.0");
    Tool.SetMaxPayloadBytes(Cap);
    const auto Start = TClock::now();
    const bool Reported = RunCheck(Tool, Server.Base() + "/record.xml");
    const bool Offered = Tool.UpdateAvailable();
    const std::string Saved = IncludeTrailingPathDelimiter(Work) + "bench-update-saved.zip";
    const bool Same = Offered && Tool.SaveUpdate(Saved) && SavedSame(Saved, static_cast<uint64_t>(Cap));
    ::unlink(Saved.c_str());
    std::printf("update: payload=whole mb=%lld offered=%s saved_same=%s seconds=%.2f peak_rss_mb=%.1f\n",
                static_cast<long long>(CapMb), Offered ? "yes" : "no", Same ? "yes" : "no",
                SecondsSince(Start), PeakRssMb());
    Ok = Ok && Reported && Offered && Same;
  }
  const double Peak = PeakRssMb();
  std::printf("update: cap_mb=%lld endless_peak_rss_mb=%.1f peak_rss_mb=%.1f limit_mb=%.0f\n",
              static_cast<long long>(CapMb), EndlessPeak, Peak, LimitMb);
  return Ok && Peak <= LimitMb ? 0 : 1;
}
