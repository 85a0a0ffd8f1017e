/*
 * Tests TThread workers and the MainThread hand-off queue from platform/Thread.h. It covers
 * termination events run on the main thread, workers that delete themselves, cancellation that
 * silences the event, WaitFor running pending calls, lowered worker priority, captured exceptions,
 * Queue and Synchronize ordering, the wake-up hook, destruction of a running thread, and rule
 * breaks caught by death tests. Tests that need main-thread calls run them with PumpUntil. The
 * fixture's TearDown drains the queue, so calls left pending by one test do not run in the next.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "support/MainThreadPump.h"

namespace {

using qortest::PumpUntil;

// A worker running Body; Destroyed counts its destruction.
class TTestThread : public TThread {
 public:
  // The body receives the worker itself, so it can poll Terminated; Destroyed may be null when
  // nobody counts.
  TTestThread(std::function<void(TTestThread&)> Body, std::atomic<int>* Destroyed)
      : FBody(std::move(Body)), FDestroyed(Destroyed) {}
  ~TTestThread() override {
    // Stops the thread here, before FBody is destroyed, because Execute still uses it; a subclass
    // that skips this aborts, as TCareless shows below.
    StopAndWait();
    if (FDestroyed) FDestroyed->fetch_add(1);
  }
  // Exposes the protected Terminated for WaitUntilTerminated.
  bool IsTerminated() const { return Terminated(); }

 protected:
  void Execute() override {
    if (FBody) FBody(*this);
  }

 private:
  std::function<void(TTestThread&)> FBody;
  std::atomic<int>* FDestroyed;
};

// A worker that uses no field of its own: it may be destroyed while it runs.
class TSpinThread : public TThread {
 public:
  ~TSpinThread() override { StopAndWait(); }

 protected:
  void Execute() override {
    while (!Terminated()) Sleep(1);
  }
};

// Spins until its worker is asked to terminate, so it only ends through Terminate.
void WaitUntilTerminated(TTestThread& T) {
  while (!T.IsTerminated()) TThread::Sleep(1);
}

class ThreadTest : public ::testing::Test {
 protected:
  void TearDown() override { qortest::PumpUntilQuiet(); }
};

TEST_F(ThreadTest, TerminationEventRunsOnMainThreadAndThreadFreesItself) {
  std::atomic<int> Destroyed{0};
  std::atomic<bool> RanOffMain{false};
  // Workers free themselves by default, as the next line checks.
  auto* T = new TTestThread([&](TTestThread&) { RanOffMain = !MainThread::IsMainThread(); }, &Destroyed);
  EXPECT_TRUE(T->FreeOnTerminate());
  TObject* Sender = nullptr;
  bool OnMain = false;
  int Calls = 0;
  T->OnTerminate = [&](TObject* S) {
    Sender = S;
    OnMain = MainThread::IsMainThread();
    ++Calls;
    // The event runs before the self-freeing worker is deleted.
    EXPECT_EQ(Destroyed.load(), 0);
  };
  T->Start();
  // The event and the deletion both happen while PumpUntil runs main-thread calls.
  ASSERT_TRUE(PumpUntil([&] { return Destroyed.load() == 1; }));
  EXPECT_TRUE(RanOffMain.load());
  EXPECT_EQ(Sender, T);
  EXPECT_TRUE(OnMain);
  EXPECT_EQ(Calls, 1);
}

TEST_F(ThreadTest, CancelledThreadsEndUnheardAndFreeThemselves) {
  // Clearing OnTerminate before Terminate means no event is heard, yet every worker, one or 200,
  // still frees itself.
  for (const int Count : {1, 200}) {
    SCOPED_TRACE(Count);
    std::atomic<int> Destroyed{0};
    int Heard = 0;
    for (int I = 0; I < Count; ++I) {
      auto* T = new TTestThread(WaitUntilTerminated, &Destroyed);
      T->OnTerminate = [&](TObject*) { ++Heard; };
      T->Start();
      T->OnTerminate = nullptr;
      T->Terminate();
    }
    ASSERT_TRUE(PumpUntil([&] { return Destroyed.load() == Count; }));
    EXPECT_EQ(Heard, 0);
  }
}

TEST_F(ThreadTest, WaitForRunsQueuedCallsAndTheTerminationEvent) {
  using THandOver = void (*)(std::function<void()>);
  const struct {
    const char* Name;
    THandOver HandOver;
  } Cases[] = {{"Synchronize", MainThread::Synchronize}, {"Queue", MainThread::Queue}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::atomic<int> Destroyed{0};
    std::vector<std::string> Log;
    TTestThread T(
        [&](TTestThread&) {
          C.HandOver([&] { Log.push_back(MainThread::IsMainThread() ? "call on main" : "call elsewhere"); });
        },
        nullptr);
    // WaitFor refuses self-freeing workers, as a later test shows.
    T.SetFreeOnTerminate(false);
    T.OnTerminate = [&](TObject*) { Log.push_back("terminated"); };
    T.Start();
    // WaitFor on the main thread runs the handed-over call and then the termination event before
    // it returns, even when the call was only queued.
    EXPECT_EQ(T.WaitFor(), 0);
    EXPECT_TRUE(T.Finished());
    EXPECT_EQ(Log, (std::vector<std::string>{"call on main", "terminated"}));
  }
}

TEST_F(ThreadTest, WorkersRunBelowTheMainThreadAndTheirOwnThreadsInheritIt) {
  errno = 0;
  // On Linux a thread id passed to getpriority gives that thread's own nice value; errno is
  // cleared first because -1 is a valid result.
  const int Main = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  ASSERT_EQ(errno, 0);
  std::atomic<int> Worker{-100}, Inner{-100};
  TTestThread T(
      [&](TTestThread&) {
        Worker = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        std::thread([&] {
          Inner = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        }).join();
      },
      nullptr);
  T.SetFreeOnTerminate(false);
  T.Start();
  EXPECT_EQ(T.WaitFor(), 0);
  // Nice values stop at 19, so the increment is capped there; a thread the worker starts inherits
  // the worker's value.
  EXPECT_EQ(Worker.load(), std::min(Main + TThread::kWorkerNiceIncrement, 19));
  EXPECT_EQ(Inner.load(), Worker.load());
  // The main thread itself keeps its priority.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))), Main);
}

TEST_F(ThreadTest, ExceptionInExecuteStillReachesTheTerminationEvent) {
  // The exception leaves Execute but is kept as FatalException, which the termination event can
  // rethrow.
  TTestThread T([](TTestThread&) { throw Exception("boom"); }, nullptr);
  T.SetFreeOnTerminate(false);
  std::string Message;
  T.OnTerminate = [&](TObject* Sender) {
    auto Error = static_cast<TThread*>(Sender)->FatalException();
    ASSERT_TRUE(Error);
    try {
      std::rethrow_exception(Error);
    } catch (const Exception& E) {
      Message = E.Message();
    }
  };
  T.Start();
  T.WaitFor();
  EXPECT_EQ(Message, "boom");
}

TEST_F(ThreadTest, SynchronizeRethrowsInTheCaller) {
  std::string Caught;
  TTestThread T(
      [&](TTestThread&) {
        try {
          // Called from a worker, the exception raised on the main thread is rethrown here; called
          // on the main thread, it runs inline and throws directly.
          MainThread::Synchronize([] { throw Exception("from main"); });
        } catch (const Exception& E) {
          Caught = E.Message();
        }
      },
      nullptr);
  T.SetFreeOnTerminate(false);
  T.Start();
  T.WaitFor();
  EXPECT_EQ(Caught, "from main");
  EXPECT_THROW(MainThread::Synchronize([] { throw Exception("inline"); }), Exception);
}

TEST_F(ThreadTest, MainThreadQueueKeepsOrderAndSynchronizeRunsInline) {
  std::vector<int> Order;
  // Queue only appends, even on the main thread; CheckSynchronize(0) runs the calls in order and
  // returns true, then false once nothing is pending.
  for (int I = 0; I < 5; ++I) MainThread::Queue([&Order, I] { Order.push_back(I); });
  EXPECT_TRUE(Order.empty());  // on the main thread too, only queued
  EXPECT_EQ(MainThread::PendingCount(), 5u);
  EXPECT_TRUE(MainThread::CheckSynchronize(0));
  EXPECT_EQ(Order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(MainThread::CheckSynchronize(0));

  bool Ran = false;
  MainThread::Synchronize([&] { Ran = true; });
  EXPECT_TRUE(Ran);
}

TEST_F(ThreadTest, WakeUpHookHearsEveryQueuedCall) {
  std::atomic<int> Wakes{0};
  // The hook fires once per queued call from any thread; with it cleared, calls still queue,
  // leaving 3 pending for TearDown.
  MainThread::SetWakeUpHook([&] { Wakes.fetch_add(1); });
  std::thread([] {
    MainThread::Queue([] {});
    MainThread::Queue([] {});
  }).join();
  EXPECT_EQ(Wakes.load(), 2);
  MainThread::SetWakeUpHook(nullptr);
  MainThread::Queue([] {});
  EXPECT_EQ(Wakes.load(), 2);
  EXPECT_EQ(MainThread::PendingCount(), 3u);
}

TEST_F(ThreadTest, CheckSynchronizeWaitsForACallToArrive) {
  std::atomic<int> Destroyed{0};
  bool Ran = false;
  auto* T = new TTestThread(
      [&](TTestThread&) {
        // The 20 ms pause lets the main thread block in CheckSynchronize first; the loop repeats
        // until the queued call itself has run, and PumpUntil then runs the rest.
        TThread::Sleep(20);
        MainThread::Queue([&] { Ran = true; });
      },
      &Destroyed);
  T->Start();
  while (!Ran) ASSERT_TRUE(MainThread::CheckSynchronize(30000));
  ASSERT_TRUE(PumpUntil([&] { return Destroyed.load() == 1; }));
}

TEST_F(ThreadTest, DestroyingARunningThreadStopsAndWaitsForIt) {
  auto T = std::make_unique<TSpinThread>();
  T->SetFreeOnTerminate(false);
  bool Heard = false;
  T->OnTerminate = [&](TObject*) { Heard = true; };
  T->Start();
  // The destructor stops and joins the running thread without raising the event or queuing any
  // call.
  T.reset();
  EXPECT_FALSE(Heard);
  EXPECT_EQ(MainThread::PendingCount(), 0u);
}

TEST_F(ThreadTest, WaitForRefusesSelfFreeingAndReturnsForUnstarted) {
  TSpinThread T;
  // A self-freeing worker cannot be waited for; once that is turned off, an unstarted one returns
  // 0 at once.
  EXPECT_THROW(T.WaitFor(), Exception);
  T.SetFreeOnTerminate(false);
  EXPECT_EQ(T.WaitFor(), 0);
}

TEST_F(ThreadTest, ProcessEndsCleanlyWhileSelfFreeingWorkersStillRun) {
  // Runs in a forked child so exiting with workers still running leaves the test process
  // untouched; the parent checks for exit status 0.
  const pid_t Pid = fork();
  if (Pid == 0) {
    // Kept reachable so that a leak check at exit does not count the running workers.
    static auto* const Running = new std::vector<TTestThread*>;
    for (int I = 0; I < 4; ++I) {
      auto* T = new TTestThread(
          [](TTestThread& Self) {
            for (;;) {
              MainThread::Queue([] {});
              TThread::Sleep(1);
            }
          },
          nullptr);
      Running->push_back(T);
      T->Start();
    }
    while (MainThread::PendingCount() < 8) TThread::Sleep(1);
    std::exit(0);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
}

TEST_F(ThreadTest, SleepEndsWhenTheThreadIsAskedToTerminate) {
  std::atomic<int> Destroyed{0};
  const auto Start = std::chrono::steady_clock::now();
  // Terminate cuts the 60-second sleep short, so the worker ends and frees itself well within 30
  // seconds.
  auto* T = new TTestThread([](TTestThread&) { TThread::Sleep(60000); }, &Destroyed);
  T->Start();
  T->Terminate();
  ASSERT_TRUE(PumpUntil([&] { return Destroyed.load() == 1; }));
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(30));
  EXPECT_EQ(TThread::LiveCount(), 0);
}

// Threads that break the rules written in Thread.h.
class TCareless : public TThread {
 public:
  // When set, Execute waits on its own thread, which must abort.
  bool WaitForItself = false;

 protected:
  void Execute() override {
    if (WaitForItself) WaitFor();
    while (!Terminated()) Sleep(1);
  }
};

TEST(ThreadRulesDeathTest, AThreadCannotWaitForItself) {
  // The threadsafe style re-runs the test binary for each death, which suits a process that has
  // started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TCareless T;
        T.SetFreeOnTerminate(false);
        T.WaitForItself = true;
        T.Start();
        TThread::Sleep(10000);
      },
      "a thread cannot wait for itself");
}

TEST(ThreadRulesDeathTest, DebugBuildsCheckTheRules) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked in debug builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the main thread may run queued calls.
  EXPECT_DEATH(std::thread([] { MainThread::CheckSynchronize(0); }).join(), "called off the main thread");
  // TCareless has no destructor of its own that stops the thread, so destruction while it runs
  // aborts.
  EXPECT_DEATH(
      {
        TCareless T;
        T.SetFreeOnTerminate(false);
        T.Start();
      },
      // As below: ThreadSanitizer may see the running thread's object torn down first.
      "must be stopped by its subclass's destructor|ThreadSanitizer: data race");
  // Deleting a running self-freeing worker from outside aborts.
  EXPECT_DEATH(
      {
        auto* T = new TCareless;
        T->Start();
        delete T;
      },
      // ThreadSanitizer may see the running thread's object torn down first and stop the program itself.
      "a self-freeing thread was destroyed while it runs|ThreadSanitizer: data race");
#endif
}

// The lock is recursive: the owner may enter twice and must leave twice before another thread gets
// it, while TryEnter from another thread fails meanwhile.
TEST(CriticalSectionTest, TheSameThreadMayEnterAgain) {
  TCriticalSection Lock;
  Lock.Enter();
  EXPECT_TRUE(Lock.TryEnter());
  bool OtherGot = true;
  std::thread([&] { OtherGot = Lock.TryEnter(); }).join();
  EXPECT_FALSE(OtherGot);
  Lock.Leave();
  Lock.Leave();
  std::thread([&] {
    TLock Guard(Lock);
    OtherGot = true;
  }).join();
  EXPECT_TRUE(OtherGot);
}

}  // namespace
