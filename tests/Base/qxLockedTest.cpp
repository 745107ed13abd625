/*
 * Checks that a handle keeps its mutex locked for as long as it lives and gives access to the
 * guarded object itself. Each table case ends the handle's life in a different way, and the loop
 * then probes the mutex from a second thread to see that it was released.
 */
#include "Base/qxLocked.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using qx::utils::Locked;

// Whether another thread finds the mutex free (try_lock never waits).
bool FreeForOthers(std::mutex& mutex) {
  bool free = false;
  // The probe needs its own thread, because try_lock on a std::mutex already owned by the calling
  // thread is undefined. The join makes the result ready to read.
  std::thread([&] {
    if (mutex.try_lock()) {
      free = true;
      mutex.unlock();
    }
  }).join();
  return free;
}

TEST(LockedTest, HoldsTheLockWhileItLivesAndReleasesItOnceWhicheverWayItEnds) {
  const struct {
    const char* name;
    // Takes a handle, checks it is held, and leaves in its own way.
    std::function<void(std::mutex&, int&)> use;
  } cases[] = {
      {"end of scope",
       [](std::mutex& mutex, int& value) {
         Locked<int, std::mutex> handle(mutex, value);
         *handle = 1;
         EXPECT_FALSE(FreeForOthers(mutex));
       }},
      {"exception",
       [](std::mutex& mutex, int& value) {
         // The throw sits in a lambda so that unwinding destroys the handle before the outer
         // function goes on.
         const auto failWhileHolding = [&] {
           Locked<int, std::mutex> handle(mutex, value);
           EXPECT_FALSE(FreeForOthers(mutex));
           throw std::runtime_error("fails while holding");
         };
         EXPECT_THROW(failWhileHolding(), std::runtime_error);
       }},
      {"moved on",
       [](std::mutex& mutex, int& value) {
         Locked<int, std::mutex> first(mutex, value);
         {
           // The inner scope ends the second handle first, so the check after it runs while the
           // moved-from one is still alive.
           Locked<int, std::mutex> second(std::move(first));
           EXPECT_FALSE(FreeForOthers(mutex));
           *second = 2;
         }
         // The moved-from handle holds nothing: the lock went with the move.
         EXPECT_TRUE(FreeForOthers(mutex));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mutex;
    int value = 0;
    c.use(mutex, value);
    EXPECT_TRUE(FreeForOthers(mutex));
  }
}

TEST(LockedTest, GivesTheObjectItGuards) {
  std::recursive_mutex mutex;
  std::string text = "a";
  Locked<std::string, std::recursive_mutex> handle(mutex, text);
  handle->append("b");
  // Equal addresses show that the handle refers to the caller's string and not to a copy.
  EXPECT_EQ(&*handle, &text);
  EXPECT_EQ(text, "ab");
}

}  // namespace
