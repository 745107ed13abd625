#pragma once
// The connections the service holds open: each one counts from its accept to its
// close, and the most open at once is kept. Shared by the connections' threads.
#include <atomic>
#include <cstdint>

namespace update_service {

class ConnectionGauge {
 public:
  // One open connection, counted while it lives; its number is 1, 2, ... in the
  // order of the accepts.
  class Hold {
   public:
    explicit Hold(ConnectionGauge& gauge);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    std::uint64_t Number() const { return pvt_number; }

   private:
    ConnectionGauge& pvt_gauge;
    std::uint64_t pvt_number;
  };

  // Open now.
  std::int64_t Open() const { return pvt_open.load(); }
  // The most that were open at once.
  std::int64_t Most() const { return pvt_most.load(); }

 private:
  std::atomic<std::int64_t> pvt_open{0};
  std::atomic<std::int64_t> pvt_most{0};
  std::atomic<std::uint64_t> pvt_accepted{0};
};

}  // namespace update_service
