#pragma once
// The download statistics of one game part: bytes per source, counted clean (pieces
// that passed their hash check) and in all.
#include <cstdint>
#include <map>

#include "Base/qxString.h"

// Source class -> source name -> bytes.
class PeerTypeSizeMap {
 public:
  using Names = std::map<qx::String, std::uint64_t>;
  using Classes = std::map<std::int32_t, Names>;

  // Creates the entry with the count, or adds the count to it.
  void Add(std::int32_t sourceClass, const qx::String& name, std::uint64_t count);
  // Adds every count of the other map.
  void Merge(const PeerTypeSizeMap& other);
  // Every name's bytes of one class; 0 for a class that is absent.
  std::uint64_t Sum(std::int32_t sourceClass) const;
  const Classes& GetClasses() const { return pvt_classes; }

 private:
  Classes pvt_classes;
};

struct StatisticsEventMaps {
  enum SOURCE_CLASS : std::int32_t { SOURCE_CDN = 0, SOURCE_STATIC_SEEDS = 1, SOURCE_P2P = 2 };

  // Average speeds in KiB/s, rounded down.
  struct Speeds {
    std::int64_t clean = 0;
    std::int64_t average = 0;
  };

  void AddCleanBytes(std::int32_t sourceClass, const qx::String& name, std::uint64_t count) {
    clean_bytes.Add(sourceClass, name, count);
  }
  void AddBytes(std::int32_t sourceClass, const qx::String& name, std::uint64_t count) {
    bytes.Add(sourceClass, name, count);
  }
  void AddCleanBytesUnnamed(std::int32_t sourceClass, std::uint64_t count) { AddCleanBytes(sourceClass, {}, count); }
  void AddBytesUnnamed(std::int32_t sourceClass, std::uint64_t count) { AddBytes(sourceClass, {}, count); }

  // Adds the other record: seconds, hash failures and every byte count.
  void Merge(const StatisticsEventMaps& other);
  static void MergeSizeMaps(PeerTypeSizeMap& into, const PeerTypeSizeMap& from) { into.Merge(from); }

  // The class's bytes over the seconds counted; 0 and 0 when no second was counted.
  Speeds ComputeSpeeds(std::int32_t sourceClass) const;

  std::uint64_t seconds = 0;
  std::uint64_t hash_failures = 0;
  PeerTypeSizeMap clean_bytes;
  PeerTypeSizeMap bytes;
};
