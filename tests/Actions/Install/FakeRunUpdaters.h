#pragma once
// A scripted updater runner in place of the real one: a module file's content
// says what the module does when its turn comes.
//   "complete"  finishes (updater_complete_alert)
//   "fail"      fails (updater_inner_error; the runner is failed and finished)
//   "hang"      runs with half its progress and never finishes
// What the runners were given is recorded for the tests.
#include <string>
#include <vector>

namespace qx::test {

// The module paths registered with every runner since the last reset, in order.
std::vector<std::wstring> RegisteredUpdaters();
void ResetRegisteredUpdaters();

}  // namespace qx::test
