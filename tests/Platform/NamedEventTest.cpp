/*
 * Tests events shared by name between objects and processes, and the waiter that watches one
 * shared and one local event. A shared event lives as long as something holds it, and each Set
 * raises its generation, which lets a waiter tell a new set from an old one. Opening the same name
 * twice stands in for a second program, while one test uses a real child process and kills it.
 */
#include "Platform/NamedEvent.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "Platform/Text.h"
#include "Support/ChildProcess.h"

namespace {

using namespace qx::platform;

// The pid keeps test processes running side by side from sharing an event.
std::wstring UniqueName(const char* what) {
  return FromUtf8(std::string("qx_test_") + what + "_" + std::to_string(::getpid()));
}

TEST(SharedEventTest, SetStaysWhileAnyHolderLivesAndIsForgottenAfterTheLast) {
  const std::wstring name = UniqueName("lifetime");
  {
    SharedEvent first(name);
    ASSERT_TRUE(first.IsValid());
    EXPECT_FALSE(first.IsSet());
    {
      SharedEvent second(name);
      ASSERT_TRUE(second.Set());
      EXPECT_TRUE(first.IsSet());
    }
    SharedEvent third(name);  // first still holds it: still set
    EXPECT_TRUE(third.IsSet());
    // The single Set so far came through second, which is already gone, so the count belongs to
    // the event and not to the object.
    EXPECT_EQ(third.Generation(), 1u);
    ASSERT_TRUE(third.Set());
    EXPECT_EQ(first.Generation(), 2u);
  }
  // All three holders have been destroyed by now, so the name starts over, unset and at generation
  // 0.
  SharedEvent fresh(name);
  EXPECT_FALSE(fresh.IsSet());
  EXPECT_EQ(fresh.Generation(), 0u);
}

TEST(EventWaiterTest, APulseCountsOnlySetsAfterTheGivenGeneration) {
  const std::wstring name = UniqueName("pulse");
  SharedEvent shared(name);
  LocalEvent local;
  ASSERT_TRUE(shared.Set());
  const std::uint64_t since = shared.Generation();
  ASSERT_TRUE(local.Set());
  // The shared event is set, but its generation is still 1, the same as since, so only the local
  // event counts. The next Set makes it 2, and the shared event then wins although the local one
  // is still set.
  EXPECT_EQ(EventWaiter::WaitForPulse(shared, since, local), EventWaiter::Result::Local);
  SharedEvent setter(name);
  ASSERT_TRUE(setter.Set());
  EXPECT_EQ(EventWaiter::WaitForPulse(shared, since, local), EventWaiter::Result::Shared);
}

TEST(SharedEventTest, AnotherProcessSetsItAndItsDeathForgetsIt) {
  const std::wstring name = UniqueName("process");
  qx::test::ChildProcess child = qx::test::ChildProcess::Helper({"set-event", ToUtf8(name)});
  ASSERT_EQ(child.ReadLine(), "set");
  {
    // The inner scope closes this holder before the child is killed; otherwise it would keep the
    // event alive and set.
    SharedEvent event(name);
    EXPECT_TRUE(event.IsSet());
  }
  child.Kill(SIGKILL);
  ASSERT_TRUE(child.Wait());
  SharedEvent event(name);
  EXPECT_FALSE(event.IsSet());
}

TEST(EventWaiterTest, WakesForEitherEventAndLooksAtTheSharedOneFirst) {
  const std::wstring name = UniqueName("wait");
  SharedEvent shared(name);
  LocalEvent local;
  ASSERT_TRUE(local.IsValid());

  auto waiting = std::async(std::launch::async, [&] { return EventWaiter::WaitForEither(shared, local); });
  // The timeout shows that the waiter is still blocked while neither event is set.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  SharedEvent setter(name);
  ASSERT_TRUE(setter.Set());
  EXPECT_EQ(waiting.get(), EventWaiter::Result::Shared);

  ASSERT_TRUE(local.Set());
  EXPECT_TRUE(local.IsSet());
  EXPECT_EQ(EventWaiter::WaitForEither(shared, local), EventWaiter::Result::Shared);

  SharedEvent other(UniqueName("wait_other"));
  EXPECT_EQ(EventWaiter::WaitForEither(other, local), EventWaiter::Result::Local);
  EXPECT_TRUE(local.IsSet());  // manual reset: still set
}

TEST(EventWaiterTest, InvalidEventsFailAtOnce) {
  // A name of 400 characters is too long to be opened, which gives an invalid event.
  SharedEvent broken(std::wstring(400, L'e'));
  LocalEvent local;
  EXPECT_FALSE(broken.IsValid());
  EXPECT_FALSE(broken.Set());
  // The local event is never set, so a wait that did not check validity first could block forever.
  EXPECT_EQ(EventWaiter::WaitForEither(broken, local), EventWaiter::Result::Failed);
}

}  // namespace
