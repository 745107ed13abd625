#pragma once
// The update.xml an earlier run stored in a part's folder: found, read and checked
// against the installed version, so that an answer that still fits spares the
// update service the full question.
#include <cstdint>
#include <memory>
#include <optional>

#include "Actions/Query/PatchFilesOnDisk.h"
#include "Actions/Run/PatchInfo.h"
#include "Actions/Run/UpdateContext.h"
#include "Base/qxString.h"

// The name of the stored answer in its part's folder.
inline constexpr const wchar_t* kStoredAnswerFileName = L"update.xml";

class StoredUpdateAnswer {
 public:
  enum class State {
    None,      // ask normally
    Reused,    // the stored answer is used; the service is asked for dynamic content only
    Unusable,  // nothing usable stored (never held)
    Other,     // a stored answer of another version, kept for comparison
  };

  struct Found {
    State state = State::None;
    qx::String folder;  // the part folder that holds it
  };

  StoredUpdateAnswer(const UpdateContext& context, const PatchFilesOnDisk& files)
      : pvt_context(context), pvt_files(files) {}

  // The first part of the chain whose folder holds a non-empty update.xml, checked.
  // A reused answer becomes description, its volumes registered on disk; one of
  // another version goes to other. Nothing when no part has one.
  std::optional<Found> Look(std::shared_ptr<const qx::PatchInfo>& description, VolumeProgress& volumes,
                            std::optional<qx::PatchInfo>& other) const;
  // The check of a part's stored text. A stored answer of the installed version
  // that is registered but not unpacked whole leaves description empty.
  State Check(const qx::String& part, const qx::String& text, std::shared_ptr<const qx::PatchInfo>& description,
              VolumeProgress& volumes, std::optional<qx::PatchInfo>& other) const;

 private:
  const UpdateContext& pvt_context;
  const PatchFilesOnDisk& pvt_files;
};
