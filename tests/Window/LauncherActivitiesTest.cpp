// The main window's activities: one per name, a second one under a taken name
// stopping the first, and the dynamic content's fetch replaced by a new address.
#include "Window/LauncherActivities.h"

#include <gtest/gtest.h>

#include <functional>

#include "Activities/ActivityRunner.h"
#include "Support/HeadlessWindows.h"
#include "Window/PostFunctions.h"

namespace {

class LauncherActivitiesTest : public qx::test::HeadlessWindowTest {
 protected:
  void SetUp() override { MakeWindow(); }
};

TEST_F(LauncherActivitiesTest, DynamicContentAddressGoesToTheActivities) {
  // The address is only posted here, so no activity can be expected until Pump has run the loop.
  PostSetDynCont(L"http://updates.example/news");
  Pump();
  ASSERT_EQ(services->activities.size(), 1u);
  EXPECT_EQ(services->activities[0]->name, L"ActivityDynamicContent");
  EXPECT_EQ(services->activities[0]->url, L"http://updates.example/news");
  EXPECT_EQ(services->activities[0]->starts, 1);
}

TEST_F(LauncherActivitiesTest, DynamicContentAgainRestartsTheFetch) {
  PostSetDynCont(L"http://127.0.0.1:1/news");
  // The address is the same as before, yet a second activity is expected: a repeat is not dropped
  // as a duplicate.
  PostSetDynCont(L"http://127.0.0.1:1/news");
  Pump();
  ASSERT_EQ(services->activities.size(), 2u);
  EXPECT_TRUE(services->activities[0]->deleted);
  EXPECT_EQ(services->activities[0]->stops, 1);
  EXPECT_EQ(services->activities[1]->url, L"http://127.0.0.1:1/news");
  EXPECT_EQ(services->activities[1]->starts, 1);
  // The services keep a record of both activities, while the window holds just the one that
  // replaced the other.
  EXPECT_EQ(window->GetActivityCount(), 1u);
  window->StopActivities();
  EXPECT_TRUE(services->activities[1]->deleted);
  EXPECT_EQ(window->GetActivityCount(), 0u);
}

TEST_F(LauncherActivitiesTest, AnActivityAddedUnderATakenNameStopsTheRunningOneFirst) {
  struct Case {
    const char* name;
    std::function<ActivityRunner*()> add;
  };
  const Case cases[] = {
      {"update", [&] { return window->AddUpdateActivity(); }},
      {"dynamic content", [&] { return window->AddDynamicContentActivity(L"http://updates.example/news"); }},
  };
  for (const Case& c : cases) {
    ActivityRunner* first = c.add();
    ASSERT_NE(first, nullptr) << c.name;
    ASSERT_TRUE(first->Start()) << c.name;
    // The record must be taken before the second add, after which back() could name the
    // replacement. It stays readable once its activity is deleted.
    const auto record = services->activities.back();
    // The second activity is never started, so adding it is what stops and deletes the first.
    ASSERT_NE(c.add(), nullptr) << c.name;
    EXPECT_TRUE(record->deleted) << c.name;
    EXPECT_EQ(record->stops, 1) << c.name;
    EXPECT_FALSE(record->runningWhenDeleted) << c.name;
    EXPECT_EQ(window->GetActivityCount(), 1u) << c.name;
    // Frees the name again, so that the next case's count of 1 includes nothing left over from
    // this one.
    window->StopActivities();
  }
}

}  // namespace
