#pragma once
// The end of a fetch whose file has a listed checksum: the download is read, and
// only a right one is moved into place; a wrong one is removed. What is logged of
// each verdict, and when, is the caller's, through the hooks.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "Base/qxAlert.h"
#include "Base/qxString.h"

struct PlaceRequest {
  PlaceRequest(qx::String downloadPath, qx::String targetPath, std::uint32_t listedChecksum)
      : download(std::move(downloadPath)), target(std::move(targetPath)), checksum(listedChecksum) {}

  qx::String download;                // the fetched file
  qx::String target;                  // its place; empty: a right file stays where it is
  std::uint32_t checksum = 0;         // Adler-32 of the whole content
  std::optional<std::uint64_t> size;  // when given, checked first: a missing file or another size is wrong
  std::function<bool()> goOn;         // asked while reading; false stops the read
};

struct PlaceHooks {
  std::function<void(std::uint64_t found)> wrongSize;      // before the removal; 0 for a missing file
  std::function<void(std::uint32_t found)> wrongChecksum;  // before the removal; 0 for an unreadable file
  std::function<void()> right;                             // before the move
  // Removing or moving failed; without it, the error is thrown on.
  std::function<void(const qx::Exception&)> failed;
};

enum class PlaceResult {
  Placed,        // right, and in place
  Rejected,      // wrong, and removed
  RemoveFailed,  // wrong, and its removal failed
  MoveFailed,    // right, and the move failed
  Stopped,       // the read was stopped
};

PlaceResult VerifyAndPlace(const PlaceRequest& request, const PlaceHooks& hooks = {});
