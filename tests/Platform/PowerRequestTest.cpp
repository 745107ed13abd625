#include "Platform/PowerRequest.h"

#include <gtest/gtest.h>

namespace {

using namespace qx::platform;

constexpr std::uint32_t kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;

// Whether or not this machine has logind, the state reads back as it was set,
// and a request that does not last leaves it alone.
TEST(PowerRequestTest, AContinuousRequestLastsUntilTheNextOne) {
  std::string note;
  const std::uint32_t before = SetExecutionState(kAwake, &note);
  EXPECT_NE(note.find("keep awake: "), std::string::npos) << note;
  EXPECT_EQ(SetExecutionState(ES_SYSTEM_REQUIRED, &note), kAwake);
  EXPECT_EQ(SetExecutionState(kAwake, &note), kAwake);
  const bool held = IsKeepingAwake();
  EXPECT_EQ(note.find("held already") != std::string::npos, held) << note;

  EXPECT_EQ(SetExecutionState(before | ES_CONTINUOUS, &note), kAwake);
  EXPECT_FALSE(IsKeepingAwake());
  EXPECT_EQ(note, held ? "keep awake: inhibitor released" : "keep awake: nothing held");
  EXPECT_EQ(SetExecutionState(ES_CONTINUOUS), before | ES_CONTINUOUS);
}

}  // namespace
