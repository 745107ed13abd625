#pragma once
// An activity and an action that do nothing but count what their owner does to
// them, for tests of the main window's activity map and command handlers.
#include <atomic>
#include <memory>
#include <vector>

#include "Actions/Run/Action.h"
#include "Activities/Activity.h"

namespace qx::test {

class FakeActivity : public Activity {
 public:
  // What the test learns, kept after the activity is deleted.
  struct Record {
    qx::String name;
    qx::String url;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> deleted{false};
    // Whether its thread still ran when it was deleted.
    std::atomic<bool> runningWhenDeleted{false};
  };

  FakeActivity(const wchar_t* name, std::shared_ptr<Record> record) : pvt_name(name), pvt_record(std::move(record)) {
    pvt_record->name = name;
  }
  ~FakeActivity() override {
    pvt_record->runningWhenDeleted = IsRunning();
    pvt_record->deleted = true;
  }

  qx::String GetStateText() override { return L"Internal launcher state:\r\nCurrent state: " + pvt_name + L"\r\n"; }
  qx::String GetName() override { return pvt_name; }
  bool IsSuspended() const override { return suspended; }

  bool acceptStart = true;
  bool suspended = false;
  bool finishAtOnce = false;

 protected:
  bool OnStart() override {
    ++pvt_record->starts;
    return acceptStart;
  }
  void OnStop() override { ++pvt_record->stops; }
  bool Step() override { return finishAtOnce; }
  void OnFinish(bool) override {}

 private:
  qx::String pvt_name;
  std::shared_ptr<Record> pvt_record;
};

class FakeAction : public Action {
 public:
  explicit FakeAction(std::shared_ptr<std::atomic<int>> runs) : Action(L"launcher"), pvt_runs(std::move(runs)) {}
  void OnRun() override { ++*pvt_runs; }

 private:
  std::shared_ptr<std::atomic<int>> pvt_runs;
};

}  // namespace qx::test
