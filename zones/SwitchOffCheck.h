#pragma once
// A switch-off is done only when a measurement confirms it. After a trip, a Stop, a reset or
// a failed power-up, the supplies written to 0 V must read near 0 V within a few seconds (a few
// monitoring cycles); until they do, the cycle writes their 0 V again every time. A zone whose supplies
// still read live after that is "still powered": the operator is told once (zone, supplies,
// board, what to do), the journal records it and the alarm line is driven until the readings
// confirm the switch-off, which is recorded too.
#include <QString>
#include <cstdint>
#include <vector>

// A supply counts as switched off when it reads at most this.
inline constexpr double kSwitchedOffVolts = 0.5;
// How long a switch-off may take to show in the readings before the zone counts as still
// powered: three monitoring cycles. Time rather than a count of cycles, as a sequence's pause
// runs cycles back to back.
inline constexpr uint32_t kSwitchOffConfirmMs = 3000;
// A reading taken sooner than this after the 0 V write says nothing yet: a supply's output
// takes time to fall; half a monitoring cycle, so the next cycle judges it.
inline constexpr uint32_t kSwitchOffSettleMs = 500;

// 0 V has just been written to these supplies of the zone.
void ExpectSwitchOff(int zone, const std::vector<int>& supplies);
// The zone is being started: nothing of it is expected off any more.
void ForgetSwitchOff(int zone);
// The monitoring cycle's reading of supply n; ignored while the switch-off is too recent.
void NoteSupplyReading(int n, double volts);
// A reading taken after a switch-off's own wait (a Stop's), judged at once.
void NoteSettledReading(int n, double volts);
// After the cycle's measurements: writes 0 V again where the switch-off is not confirmed,
// records confirmations, and declares the zones whose switch-off has waited too long. Returns
// the messages for the operator (one per zone newly declared).
std::vector<QString> EndSwitchOffCycle();
// Declares the zone still powered at once (a Stop that failed after its own waits) and
// returns the message; the supplies are those just read live.
QString DeclareStillPowered(int zone, const std::vector<int>& supplies);

