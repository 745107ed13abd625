/*
 * Adds up bytes by source class and name and turns them into average speeds. A merge sums seconds
 * as well as bytes, so a speed computed afterwards is weighted by time.
 */
#include "Stats/StatisticsEventMaps.h"

#include <cmath>

void PeerTypeSizeMap::Add(std::int32_t sourceClass, const qx::String& name, std::uint64_t count) {
  // Both lookups create what is missing, with a count of zero, so a first count needs no special
  // case.
  pvt_classes[sourceClass][name] += count;
}

void PeerTypeSizeMap::Merge(const PeerTypeSizeMap& other) {
  for (const auto& [sourceClass, names] : other.pvt_classes) {
    for (const auto& [name, count] : names) Add(sourceClass, name, count);
  }
}

std::uint64_t PeerTypeSizeMap::Sum(std::int32_t sourceClass) const {
  const auto found = pvt_classes.find(sourceClass);
  if (found == pvt_classes.end()) return 0;
  std::uint64_t sum = 0;
  for (const auto& [name, count] : found->second) sum += count;
  return sum;
}

void StatisticsEventMaps::Merge(const StatisticsEventMaps& other) {
  seconds += other.seconds;
  hash_failures += other.hash_failures;
  MergeSizeMaps(clean_bytes, other.clean_bytes);
  MergeSizeMaps(bytes, other.bytes);
}

StatisticsEventMaps::Speeds StatisticsEventMaps::ComputeSpeeds(std::int32_t sourceClass) const {
  Speeds speeds;
  if (seconds == 0) return speeds;
  // Seconds times 1024 turns bytes straight into KiB/s: 1,048,576 bytes in 10 seconds give
  // 1,048,576 / 10,240 = 102.4, so 102.
  const double span = static_cast<double>(seconds) * 1024.0;
  speeds.clean = static_cast<std::int64_t>(std::floor(static_cast<double>(clean_bytes.Sum(sourceClass)) / span));
  speeds.average = static_cast<std::int64_t>(std::floor(static_cast<double>(bytes.Sum(sourceClass)) / span));
  return speeds;
}
