// The program's shutdown: sleeping workers wake, termination events stay silent, every worker is
// waited for, and self-freeing ones are freed only when the process exits. Each case runs in a
// child process, since the shutdown cannot be undone.

#include "platform/Shutdown.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/Thread.h"
#include "support/ChildProcess.h"

namespace {

using namespace qortest;
using TClock = std::chrono::steady_clock;

// A worker running Body; its destructor counts itself and writes one byte to DestroyedFd when set.
class TWorker : public TThread {
 public:
  TWorker(std::function<void()> Body, int DestroyedFd = -1)
      : FBody(std::move(Body)), FDestroyedFd(DestroyedFd) {}
  ~TWorker() override {
    StopAndWait();
    Destroyed.fetch_add(1);
    if (FDestroyedFd >= 0) (void)!::write(FDestroyedFd, "d", 1);
  }

  static inline std::atomic<int> Destroyed{0};

 protected:
  void Execute() override { FBody(); }

 private:
  std::function<void()> FBody;
  int FDestroyedFd;
};

TEST(Shutdown, WakesSleepersWaitsForEveryWorkerAndFreesSelfFreeingOnesAtExit) {
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  const int Code = RunInChildProcess([&] {
    ::close(Pipe[0]);
    CHILD_CHECK(!Shutdown::InProgress());
    std::atomic<int> Woke{0};
    bool Heard = false;
    // Two self-freeing workers (one already cancelled by its owner) and one that is not.
    auto* Held = new TWorker(
        [&] {
          TThread::Sleep(60000);
          Woke.fetch_add(1);
        },
        Pipe[1]);
    Held->OnTerminate = [&](TObject*) { Heard = true; };
    auto* Cancelled = new TWorker(
        [&] {
          TThread::Sleep(60000);
          Woke.fetch_add(1);
        },
        Pipe[1]);
    TWorker Owned([&] {
      TThread::Sleep(60000);
      Woke.fetch_add(1);
    });
    Owned.SetFreeOnTerminate(false);
    Held->Start();
    Cancelled->Start();
    Owned.Start();
    Cancelled->OnTerminate = nullptr;
    Cancelled->Terminate();
    // A thread that is not a worker sleeps too.
    std::thread Plain([&] {
      TThread::Sleep(60000);
      Woke.fetch_add(1);
    });
    CHILD_CHECK(TThread::LiveCount() == 3);

    const auto Start = TClock::now();
    Shutdown::Begin();
    Shutdown::Begin();  // a second call changes nothing
    CHILD_CHECK(Shutdown::InProgress());
    CHILD_CHECK(TThread::WaitForWorkers(20000));
    Plain.join();
    CHILD_CHECK(TClock::now() - Start < std::chrono::seconds(20));
    CHILD_CHECK(Woke.load() == 4);
    CHILD_CHECK(TThread::LiveCount() == 0);
    CHILD_CHECK(!Heard);
    CHILD_CHECK(Owned.Terminated());
    // The owner may still cancel what it holds: the object lives until the process exits.
    Held->OnTerminate = nullptr;
    Held->Terminate();
    CHILD_CHECK(TWorker::Destroyed.load() == 0);
    return 0;
  });
  ::close(Pipe[1]);
  EXPECT_EQ(Code, 0);
  // Both self-freeing workers were freed, at the child's exit.
  char Bytes[4];
  ssize_t Total = 0;
  for (ssize_t N; (N = ::read(Pipe[0], Bytes + Total, sizeof(Bytes) - Total)) > 0;) Total += N;
  ::close(Pipe[0]);
  EXPECT_EQ(Total, 2);
}

TEST(Shutdown, WaitForWorkersGivesUpAfterItsTimeAndWaitsForLateWorkers) {
  const int Code = RunInChildProcess([] {
    std::atomic<bool> Release{false};
    // A worker that looks at nothing the shutdown changes.
    auto* Lingering = new TWorker([&] {
      while (!Release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    Lingering->Start();
    Shutdown::Begin();
    CHILD_CHECK(!TThread::WaitForWorkers(50));
    CHILD_CHECK(TThread::LiveCount() == 1);
    // A worker started after the shutdown began sees it at once.
    bool SawIt = false;
    auto* Late = new TWorker([&] {
      TThread::Sleep(60000);
      SawIt = TThread::LiveCount() >= 1 && Shutdown::InProgress();
    });
    Late->Start();
    Release = true;
    CHILD_CHECK(TThread::WaitForWorkers(20000));
    CHILD_CHECK(SawIt);
    return 0;
  });
  EXPECT_EQ(Code, 0);
}

}  // namespace
