#pragma once
// Removes what earlier runs left in the game folder: non-empty files named
// "*.killme" (files KillFileSafe could not delete) anywhere, and diff files the
// diff library can apply under res/packages. Hidden entries (names beginning
// with ".") are left alone and hidden folders not entered; links are never followed.
#include <string>
#include <vector>

#include "Actions/Cleanup/CleanupWorker.h"
#include "Actions/Run/Action.h"

class ActionDeleteKillme final : public Action {
 public:
  // diffFolder: where the diff library lies (with its trailing separator); empty
  // for the program's own folder.
  // gameFolder: the folder searched; nothing outside it is deleted.
  ActionDeleteKillme(const qx::String& name, const qx::String& gameFolder, const qx::String& diffFolder = qx::String());
  // Asks the worker to stop after the entry in hand and waits for it.
  ~ActionDeleteKillme() override;

  // Starts the worker on the first step and finishes once it has ended.
  void OnRun() override;

 private:
  void Work();
  void Walk(const qx::String& root);
  std::vector<std::wstring> DecodableExtensions() const;

  qx::String pvt_diffFolder;
  const qx::String pvt_root;
  std::vector<qx::String> pvt_queue;
  std::vector<std::wstring> pvt_extensions;
  CleanupWorker pvt_worker;
};
