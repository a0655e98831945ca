#pragma once
// For the target that starts the whole program: one offscreen application for the whole run
// and a clock with a budget of virtual time, so that no input can make a run endless.
#include "FuzzInput.h"
#include "harness/Harness.h"
#include "platform/Clock.h"
#include "ui/OvenApplication.h"

#include <cstdint>
#include <stdexcept>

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

// True when a message box is the default error handler's report of an unexpected error
// (anything but the budget running out).
inline bool IsBudgetReport(const MessageBoxRecord& box) { return box.text.startsWith(QStringLiteral("Virtual time")); }

}  // namespace fuzz
