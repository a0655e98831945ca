#pragma once
// Shared by the fuzz targets: one offscreen application for the whole run, a clock with a
// budget of virtual time so that no input can make a run endless, a front-to-back byte
// reader, and a check that stops the run on a broken property.
#include "harness/Harness.h"
#include "platform/Clock.h"
#include "platform/OvenApplication.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace fuzz {

// Creates the application once, before the first input (LLVMFuzzerInitialize).
inline void InitializeApplication(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("LC_ALL", "C.UTF-8");
  // Lives until the process ends: tearing Qt down inside exit handlers is not what is tested.
  static OvenApplication* const app = new OvenApplication(*argc, *argv);
  (void)app;
}

// Thrown by BudgetClock once its budget is spent; the run for that input ends there.
struct BudgetSpent : std::runtime_error {
  BudgetSpent() : std::runtime_error("Virtual time budget spent") {}
};

// The harness's virtual clock with a limit: a setup may ask for waits of days (or for one
// that never ends), which virtual time would still have to walk through step by step.
class BudgetClock final : public Clock {
 public:
  BudgetClock(VirtualClock& inner, uint32_t budgetMs) : inner_(inner), start_(inner.TickCount()), budgetMs_(budgetMs) {
    SetClock(this);
  }
  ~BudgetClock() override { SetClock(&inner_); }
  BudgetClock(const BudgetClock&) = delete;
  BudgetClock& operator=(const BudgetClock&) = delete;

  uint32_t TickCount() override { return inner_.TickCount(); }
  void Sleep(uint32_t ms) override {
    if (spent()) throw BudgetSpent();
    inner_.Sleep(ms);
  }
  QDateTime Now() override { return inner_.Now(); }
  bool spent() { return inner_.TickCount() - start_ > budgetMs_; }

 private:
  VirtualClock& inner_;
  uint32_t start_;
  uint32_t budgetMs_;
};

// Reads from the front of the input; past its end every read gives zeros.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }
  std::vector<uint8_t> Bytes(std::size_t count) {
    const std::size_t n = std::min(count, size_ - pos_);
    std::vector<uint8_t> bytes(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return bytes;
  }
  std::vector<uint8_t> Rest() { return Bytes(size_ - pos_); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A property every input must keep; a broken one stops the run like a crash.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "Property broken: %s\n", what);
  std::abort();
}

// True when a message box is the default error handler's report of an unexpected error
// (anything but the budget running out).
inline bool IsBudgetReport(const MessageBoxRecord& box) { return box.text.startsWith(QStringLiteral("Virtual time")); }

}  // namespace fuzz
