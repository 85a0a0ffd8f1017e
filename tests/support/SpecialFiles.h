#pragma once
// Paths that hold no regular file (a FIFO, a folder, a device, a listening unix socket) and a run in a
// child process with a time limit, for the tests that an open refuses them at once rather than
// waiting on them. Header-only; tests only.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace qortest {

struct TSpecialFile {
  std::string Kind;
  std::string Path;
  bool Folder;  // a folder fails with EISDIR; the others with ENXIO
};

// Makes a FIFO, a folder and a listening unix socket in Folder (which must exist) and adds /dev/null.
// The socket stays bound while the object lives.
class TSpecialFiles {
 public:
  explicit TSpecialFiles(const std::string& Folder) {
    const std::string Fifo = Folder + "/fifo";
    if (::mkfifo(Fifo.c_str(), 0666) == 0) FAll.push_back({"fifo", Fifo, false});
    const std::string Dir = Folder + "/folder";
    if (::mkdir(Dir.c_str(), 0777) == 0) FAll.push_back({"folder", Dir, true});
    FAll.push_back({"device", "/dev/null", false});
    const std::string Socket = Folder + "/socket";
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    FSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket >= 0 && Socket.size() < sizeof Address.sun_path) {
      std::memcpy(Address.sun_path, Socket.c_str(), Socket.size() + 1);
      if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0 &&
          ::listen(FSocket, 1) == 0)
        FAll.push_back({"socket", Socket, false});
    }
  }
  ~TSpecialFiles() {
    if (FSocket >= 0) ::close(FSocket);
  }
  TSpecialFiles(const TSpecialFiles&) = delete;
  TSpecialFiles& operator=(const TSpecialFiles&) = delete;

  // Every kind, four of them when all could be made.
  const std::vector<TSpecialFile>& All() const { return FAll; }

 private:
  std::vector<TSpecialFile> FAll;
  int FSocket = -1;
};

enum class TBoundedRun { Passed, Failed, Hung };

inline std::ostream& operator<<(std::ostream& Out, TBoundedRun Run) {
  return Out << (Run == TBoundedRun::Passed ? "passed" : Run == TBoundedRun::Failed ? "failed" : "hung");
}

// Runs Check in a forked child that is killed when it has not ended within Seconds, so that an open
// that waits for ever fails the test instead of hanging it. Check returns true when what it saw was
// right. Only the result crosses back: no test assertions inside Check.
template <typename TCheck>
TBoundedRun RunBounded(TCheck Check, unsigned Seconds = 5) {
  const pid_t Child = ::fork();
  if (Child < 0) return TBoundedRun::Failed;
  if (Child == 0) {
    ::alarm(Seconds);
    ::_exit(Check() ? 0 : 1);
  }
  int Status = 0;
  while (::waitpid(Child, &Status, 0) < 0) {
  }
  if (WIFSIGNALED(Status)) return TBoundedRun::Hung;
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0 ? TBoundedRun::Passed : TBoundedRun::Failed;
}

}  // namespace qortest
