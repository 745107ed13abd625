#pragma once
// Small shared-state types: a recursive lock, a locked 64-bit counter, an
// interlocked word, a word of option bits and a stopwatch on the tick count.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace qx::utils {

// A lock that its owning thread may take again.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock() { pvt_mutex.lock(); }
  void Unlock() { pvt_mutex.unlock(); }
  // For std::lock_guard and friends.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex pvt_mutex;
};

class LockedCounter {
 public:
  explicit LockedCounter(std::int64_t value = 0) : pvt_value(value) {}
  LockedCounter(const LockedCounter& other) : pvt_value(other.Get()) {}
  // Reads the other counter under its lock, then stores under this one's:
  // never both locks at once.
  LockedCounter& operator=(const LockedCounter& other) {
    Set(other.Get());
    return *this;
  }

  void Set(std::int64_t value) {
    std::lock_guard lock(pvt_lock);
    pvt_value = value;
  }
  std::int64_t Get() const {
    std::lock_guard lock(pvt_lock);
    return pvt_value;
  }
  std::int64_t Value() const { return Get(); }
  void Add(std::int64_t amount) {
    std::lock_guard lock(pvt_lock);
    pvt_value += amount;
  }
  void Reset(std::int64_t value) { Set(value); }

 private:
  mutable CriticalSection pvt_lock;
  std::int64_t pvt_value;
};

// A flag or small state number shared between threads; every operation is one
// atomic access with a full barrier.
class AtomicFlag {
 public:
  explicit AtomicFlag(std::int32_t value = 0) : pvt_word(value) {}
  AtomicFlag(const AtomicFlag&) = delete;
  AtomicFlag& operator=(const AtomicFlag&) = delete;

  // Returns the previous value, so a caller can tell whether it raised the flag first.
  std::int32_t Exchange(std::int32_t value) { return pvt_word.exchange(value); }
  std::int32_t Set(std::int32_t value) { return Exchange(value); }
  std::int32_t Load() const { return pvt_word.load(); }
  std::int32_t Get() const { return Load(); }

 private:
  std::atomic<std::int32_t> pvt_word;
};

// Independent option bits; the owner guards it.
class BitFlags {
 public:
  explicit BitFlags(std::uint32_t word = 0) : pvt_word(word) {}

  // Clears first, then sets: a bit named in both ends up set.
  BitFlags& Modify(std::uint32_t set, std::uint32_t clear) {
    pvt_word = (pvt_word & ~clear) | set;
    return *this;
  }
  BitFlags& Assign(std::uint32_t value) { return Modify(value, 0xFFFFFFFFu); }
  std::uint32_t Get() const { return pvt_word; }

 private:
  std::uint32_t pvt_word;
};

// Times spans on the 32-bit tick count; the owner guards it.
class StopWatch {
 public:
  void Start();
  // Keeps the measured time; a second Stop without a Start sets it to 0.
  void Stop();
  // Whole seconds: up to now while running, else the measured time.
  std::uint32_t GetSeconds() const;
  bool IsRunning() const { return pvt_running; }

  // The milliseconds from start to now, allowing for one wrap of the tick count.
  static std::uint32_t TickDifference(std::uint32_t start, std::uint32_t now);

 private:
  bool pvt_running = false;
  std::uint32_t pvt_startTick = 0;
  std::uint32_t pvt_elapsed = 0;
};

}  // namespace qx::utils
