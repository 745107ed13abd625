/*
 * Counts open connections through the lifetime of Hold objects, using atomics without a lock.
 */
#include "ConnectionGauge.h"

namespace update_service {

ConnectionGauge::Hold::Hold(ConnectionGauge& gauge) : pvt_gauge(gauge), pvt_number(gauge.pvt_accepted.fetch_add(1) + 1) {
  const std::int64_t open = pvt_gauge.pvt_open.fetch_add(1) + 1;
  std::int64_t most = pvt_gauge.pvt_most.load();
  // A failed exchange reloads most, so the loop stops once the stored peak is at least open.
  while (open > most && !pvt_gauge.pvt_most.compare_exchange_weak(most, open)) {
  }
}

ConnectionGauge::Hold::~Hold() { pvt_gauge.pvt_open.fetch_sub(1); }

}  // namespace update_service
