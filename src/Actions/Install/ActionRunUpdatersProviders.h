#pragma once
// The content providers that the updater runner hands its modules. Modules call
// them on threads of their own; each reads the run's live settings (typed values,
// answered to the modules as text) and changes through the run's writer.
// The objects themselves have no lock: modules run one at a time, and what a
// provider keeps for a module (the last record, the last values) is that module's.
#include <functional>
#include <memory>
#include <vector>

#include "Actions/Install/ActionRunUpdaters.h"
#include "Actions/Install/UpdaterModuleInterface.h"
#include "Actions/Run/UpdateContext.h"
#include "Base/qxString.h"

class ActionRunUpdaters::ContentProvider final : public IContentTypeProvider {
 public:
  explicit ContentProvider(const UpdateContext& context) : pvt_context(context) {}
  std::shared_ptr<CONTENT_TYPES> GetContent() override;
  void SetContent(const std::string& name) override;

 private:
  const UpdateContext& pvt_context;
};

class ActionRunUpdaters::ContentProvider2 final : public IContentTypeProvider2 {
 public:
  explicit ContentProvider2(const UpdateContext& context);
  ContentProvider2(const ContentProvider2&) = delete;
  ContentProvider2& operator=(const ContentProvider2&) = delete;
  ~ContentProvider2();

  CONTENT_TYPES_PLAIN* GetContent() override;
  void SetContent(const char* name) override;

 private:
  struct Record;
  const UpdateContext& pvt_context;
  // The record built last, with its texts; replaced by the next GetContent.
  std::unique_ptr<Record> pvt_content;
};

class ActionRunUpdaters::ContentProvider3 final : public IContentTypeProvider3 {
 public:
  explicit ContentProvider3(const UpdateContext& context) : pvt_context(context) {}
  bool SetVersion(int version) override;
  const wchar_t* GetValue(unsigned id) override;
  bool SetValue(unsigned id, const wchar_t* value) override;

 private:
  const UpdateContext& pvt_context;
  std::vector<std::function<bool(const qx::String&)>> pvt_setters;
  std::vector<std::function<qx::String()>> pvt_getters;
  std::vector<qx::String> pvt_values;  // per getter: the text it returned last
  int pvt_version = 0;
};
