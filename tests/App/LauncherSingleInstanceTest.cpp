// The single-instance mutexes: taken at once, refused while held, and waited for
// (boundedly) by a restart, a commit or an integrity request.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "App/Launcher.h"
#include "Base/qxNamedMutex.h"
#include "Support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

// A thread of this process that holds a named mutex until told to let go.
class Holder {
 public:
  // Returns only after the thread has tried the lock, for up to 1000 ms, so Held() gives the final
  // answer from then on. The named mutex is a local of the thread, which keeps it alive until
  // Release lets the thread end. A failed lock still sets pvt_ready, otherwise the constructor
  // would wait forever.
  explicit Holder(const wchar_t* name) {
    pvt_thread = std::thread([this, name] {
      qx::ipc::NamedMutex mutex(name);
      const bool held = mutex.Lock(1000) == qx::S_OK;
      std::unique_lock<std::mutex> lock(pvt_lock);
      pvt_held = held;
      pvt_ready = true;
      pvt_changed.notify_all();
      pvt_changed.wait(lock, [this] { return pvt_release; });
    });
    std::unique_lock<std::mutex> lock(pvt_lock);
    pvt_changed.wait(lock, [this] { return pvt_ready; });
  }
  // The thread must be joined here, since destroying a joinable std::thread ends the process.
  // Releasing a second time is harmless because the flag just stays true.
  ~Holder() {
    Release();
    pvt_thread.join();
  }
  bool Held() const { return pvt_held; }
  // Does not wait for the thread: the named mutex may stay held for a moment after this returns,
  // and only the destructor's join guarantees that the thread has ended.
  void Release() {
    std::lock_guard<std::mutex> lock(pvt_lock);
    pvt_release = true;
    pvt_changed.notify_all();
  }

 private:
  std::mutex pvt_lock;
  std::condition_variable pvt_changed;
  bool pvt_ready = false;
  bool pvt_held = false;
  bool pvt_release = false;
  std::thread pvt_thread;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  // Gives each test a runtime directory of its own, apart from the one of the user's session. The
  // old value is copied before setenv, which may invalidate the pointer that getenv returned.
  void SetUp() override {
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    if (previous) pvt_previous = previous;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  }
  // An empty pvt_previous means there was no value to restore, so the variable is removed instead
  // of being set to an empty text.
  void TearDown() override {
    if (pvt_previous.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", pvt_previous.c_str(), 1);
    }
  }

  qx::test::TempDir runtime;

 private:
  std::string pvt_previous;
};

TEST_F(SingleInstanceTest, FreeMutexesAreTakenAndReleased) {
  QXLauncherApp app;
  app.SetArguments({L"altv_launcher"});
  EXPECT_TRUE(app.AcquireLauncherMutex());
  EXPECT_TRUE(app.AcquireClientMutex());
  {
    // The second owner has to be another thread that gives up after its 1000 ms. The same attempt
    // succeeds further down, once the application has released the client mutex.
    Holder other(QXLauncherApp::kClientMutexName);
    EXPECT_FALSE(other.Held());
  }
  app.ReleaseClientMutex();
  Holder other(QXLauncherApp::kClientMutexName);
  EXPECT_TRUE(other.Held());
}

TEST_F(SingleInstanceTest, AHeldMutexRefusesAtOnceWithoutAReasonToWait) {
  Holder other(QXLauncherApp::kLauncherMutexName);
  ASSERT_TRUE(other.Held());
  QXLauncherApp app;
  // Neither a background start nor an unknown option is a reason to wait for the old owner.
  app.SetArguments({L"altv_launcher", L"-background", L"-foo"});
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(app.AcquireLauncherMutex());
  // Far below the 30 s a waiting start would take.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(QXLauncherApp::kMutexWaitMs / 2));
}

TEST_F(SingleInstanceTest, RestartCommitAndIntegrityWaitForTheOldOwner) {
  for (const std::vector<qx::String>& arguments :
       {std::vector<qx::String>{L"altv_launcher", L"-restart"}, {L"altv_launcher", L"-commit", L"1.2.3"},
        {L"altv_launcher", L"-integrity_client"}, {L"altv_launcher", L"--integrity_client"}}) {
    SCOPED_TRACE(arguments[1].ToUtf8());
    Holder other(QXLauncherApp::kLauncherMutexName);
    ASSERT_TRUE(other.Held());
    QXLauncherApp app;
    app.SetArguments(arguments);
    // Lets go after 100 ms, when the application should already be waiting. An acquire that did
    // not wait would find the mutex still held and return false.
    std::thread releaser([&other] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      other.Release();
    });
    EXPECT_TRUE(app.AcquireLauncherMutex());
    // The releaser refers to the Holder, so it must end before the round's locals are destroyed.
    // The application then gives the mutex back, because the next round's Holder needs to take it.
    releaser.join();
    app.ReleaseLauncherMutex();
  }
}

TEST_F(SingleInstanceTest, TheWaitIsBounded) {
  Holder other(QXLauncherApp::kLauncherMutexName);
  ASSERT_TRUE(other.Held());
  QXLauncherApp app;
  app.SetArguments({L"altv_launcher", L"-integrity_client"});
  // The option allows waiting and the Holder never lets go, so the acquire can only end by running
  // out of its 150 ms.
  app.SetMutexWaitLimit(150);
  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(app.AcquireLauncherMutex());
  // The limit given, not the 30 s one.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(QXLauncherApp::kMutexWaitMs / 2));
}

}  // namespace
