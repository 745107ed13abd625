/*
 * Scripts the runner over a table keyed by the action's address, which holds each runner's modules
 * and how far it has come. Adding a module puts its path in that table and in a log shared by the
 * runners; each OnRun then takes at most one module's turn, and GetProgress reads the same state.
 * One mutex guards both the table and the log.
 */
#include "FakeRunUpdaters.h"

#include <fstream>
#include <map>
#include <mutex>

#include "Actions/ActionRunUpdaters.h"
#include "Actions/qxAlertFamilies.h"

namespace {

struct RunnerState {
  std::vector<std::wstring> modules;
  std::size_t next = 0;
  double runningProgress = 0.0;
};

std::mutex g_lock;
std::map<const ActionRunUpdaters*, RunnerState> g_runners;
std::vector<std::wstring> g_registered;

// Narrows the path character by character, so it must be ASCII. A file that can't be opened gives
// an empty word, which OnRun takes as complete.
std::string Script(const std::wstring& path) {
  std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
  std::string word;
  in >> word;
  return word;
}

}  // namespace

namespace qx::test {

std::vector<std::wstring> RegisteredUpdaters() {
  std::lock_guard guard(g_lock);
  return g_registered;
}

void ResetRegisteredUpdaters() {
  std::lock_guard guard(g_lock);
  g_registered.clear();
}

}  // namespace qx::test

ActionRunUpdaters::ActionRunUpdaters(const qx::String& partName) : Action(partName) {
  std::lock_guard guard(g_lock);
  g_runners[this];
}

ActionRunUpdaters::~ActionRunUpdaters() {
  std::lock_guard guard(g_lock);
  g_runners.erase(this);
}

int ActionRunUpdaters::AddUpdater(const qx::String& path) {
  std::lock_guard guard(g_lock);
  RunnerState& state = g_runners[this];
  for (std::size_t i = 0; i < state.modules.size(); ++i) {
    // An id is the position plus one; a path already there returns its old id and is not logged
    // again.
    if (state.modules[i] == path) return static_cast<int>(i) + 1;
  }
  state.modules.push_back(path);
  g_registered.push_back(path);
  return static_cast<int>(state.modules.size());
}

void ActionRunUpdaters::RemoveUpdater(int) {}

void ActionRunUpdaters::RemoveAllUpdaters() {
  std::lock_guard guard(g_lock);
  g_runners[this].modules.clear();
}

double ActionRunUpdaters::GetProgress() {
  std::lock_guard guard(g_lock);
  const RunnerState& state = g_runners[this];
  if (state.modules.empty()) return 0.0;
  return (static_cast<double>(state.next) + state.runningProgress) / static_cast<double>(state.modules.size());
}

void ActionRunUpdaters::OnRun() {
  std::wstring module;
  int id = 0;
  {
    std::lock_guard guard(g_lock);
    RunnerState& state = g_runners[this];
    if (state.next >= state.modules.size()) {
      SetFinished();
      return;
    }
    module = state.modules[state.next];
    id = static_cast<int>(state.next) + 1;
  }
  // Read without the lock, so GetProgress need not wait for the disk; the state is looked up again
  // afterwards.
  const std::string script = Script(module);
  const auto context = static_cast<qx::AlertContext>(id);
  std::lock_guard guard(g_lock);
  RunnerState& state = g_runners[this];
  if (script == "hang") {
    // The turn does not pass on, so a single module holds at (0 + 0.5) / 1 = 0.5.
    state.runningProgress = 0.5;
  } else if (script == "fail") {
    PostAlert(qx::updater_inner_error(context, module.c_str(), L"Updater_Error", L"scripted failure"));
    SetFailed();
    SetFinished();
  } else {
    PostAlert(qx::updater_complete_alert(context, module.c_str()));
    ++state.next;
    if (state.next == state.modules.size()) SetFinished();
  }
}
