#pragma once
// Shared by the zone sequences, trips and resets: switching outputs off past a failed write,
// and deadlines on the tick count.
#include "platform/Clock.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

// Runs steps that must all be attempted and keeps the first error for later.
class FirstError {
 public:
  FirstError() = default;
  explicit FirstError(std::exception_ptr error) : error_(std::move(error)) {}

  template <typename F>
  void Run(F&& step) {
    try {
      std::forward<F>(step)();
    } catch (...) {
      if (!error_) error_ = std::current_exception();
    }
  }
  void RethrowIfAny() const {
    if (error_) std::rethrow_exception(error_);
  }
  std::exception_ptr First() const { return error_; }

 private:
  std::exception_ptr error_;
};

// Runs an action when the scope ends, however it ends.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F action_;
};

// A wait of some milliseconds from now on the tick count; still pending while the time
// since the start is at most the duration (also across the tick count's wrap-around).
class Deadline {
 public:
  explicit Deadline(uint32_t ms) : start_(TickCount()), ms_(ms) {}
  bool Pending() const { return TickCount() - start_ <= ms_; }

 private:
  uint32_t start_;
  uint32_t ms_;
};

// Writes 0 V to each supply in turn, carrying on past a failed write.
void SwitchOff(const std::vector<int>& supplies, FirstError& errors);

