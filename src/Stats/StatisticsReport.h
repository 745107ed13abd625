#pragma once
// The XML statistics report that the collector fills during an update. The interrupted
// flags of the update's phases are kept here; the report's other fields join them
// where they are filled.

struct StatisticsReport {
  bool download_interrupted = false;
  bool unpack_interrupted = false;
  bool bdiffs_interrupted = false;
};
