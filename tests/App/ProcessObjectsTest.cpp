// The process-wide objects: a real process builds them and ends; what it reports at
// exit shows that they go in the reverse of their building order, after every object
// first used later, and that such an object may still log from its destructor.
#include "App/ProcessObjects.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "Support/ChildProcess.h"

namespace {

TEST(ProcessObjectsTest, ExitDestroysThemInTheReverseOfTheStartUpOrder) {
  // The order in which the start-up builds them.
  const std::vector<std::string> order = {"LogLineQueue",    "ProtectedFiles", "StatisticsManager",
                                          "StatisticsCollector", "RunStatistics",  "FirstGameFlag",
                                          "FirewallErrorReporter", "UniqueNames", "SevenZipLibrary",
                                          "ProcessInfo",     "TorrentSession"};
  std::size_t count = 0;
  const qx::app::ProcessObject* objects = qx::app::ProcessObjects(&count);
  ASSERT_EQ(count, order.size());
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(objects[i].name, order[i]);

  std::vector<std::string> expected = {"built", "teardown late"};
  for (auto name = order.rbegin(); name != order.rend(); ++name) expected.push_back("teardown " + *name);
  expected.push_back("late lines queued: 1");

  qx::test::ChildProcess child = qx::test::ChildProcess::Helper({"exit-order"});
  std::stringstream output(child.ReadAll());
  std::vector<std::string> lines;
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  EXPECT_EQ(lines, expected);
  const std::optional<int> status = child.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
