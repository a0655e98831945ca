// Wiring of the oven controls to their handlers.
#include "oven/Oven.h"

#include "platform/ErrorHandler.h"
#include "ui/MainControls.h"

#include <QTimer>

namespace {
using OvenHandler = void (*)(QObject*);

template <typename Sender, typename Signal>
void Connect(Sender* sender, Signal signal, OvenHandler handler) {
  // The sender is also the context object, so the connection ends with it and the captured pointer
  // is never used after that.
  QObject::connect(sender, signal, sender, Handler([sender, handler] { handler(sender); }));
}
}  // namespace

// The timers in Controls must exist before this runs; a second call would make each timeout run
// its handler twice.
void ConnectOvenTimers() {
  const MainControls& c = Controls;
  const std::pair<QTimer*, OvenHandler> timers[] = {{c.flashTimer, flashTimerTimer},
                                                    {c.OvenPulseTimer, OvenPulseTimerTimer}};
  for (const auto& [timer, handler] : timers) Connect(timer, &QTimer::timeout, handler);
}
