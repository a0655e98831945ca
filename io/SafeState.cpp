/*
 * Splits switching the oven off into two steps joined by one struct: the first works out register
 * counts from the calibration, the second only writes them. Both pass each port access through
 * Attempt, which turns an exception into text, so a failing access does not keep the next from
 * being tried.
 */
#include "io/SafeState.h"

#include "io/AnalogOut.h"
#include "io/PortIo.h"
#include "platform/Errors.h"

#include <exception>
#include <functional>

namespace {
// Runs one port access; keeps the text of the first failure.
void Attempt(const std::function<void()>& access, std::optional<QString>& firstFailure) {
  QString text;
  try {
    access();
    return;
  } catch (const OvenError& error) {
    text = error.text();
  } catch (const std::exception& error) {
    text = QString::fromLocal8Bit(error.what());
  } catch (...) {
    text = QStringLiteral("unknown error");
  }
  // Reached only after a failure; a later one does not replace the first text.
  if (!firstFailure) firstFailure = text;
}

bool OnOutputBoard(int ps) { return PsOutputChannel(ps) != 0; }  // PS11 and PS12 are on the input board
}  // namespace

SafeStateCounts ReadSafeStateCounts(const BoardMap& b) {
  SafeStateCounts counts;
  for (int ps = 1; ps <= kPsCount; ++ps) {
    if (!OnOutputBoard(ps)) continue;  // the input board's outputs are uncalibrated: 0 V is count 0
    // A read that throws skips the assignment, so the count keeps its initial 0.
    Attempt([&] { counts.psOff[ps] = CalibratedPsCount(ReadDacCalibration(b, b.PsCalOffset[ps]), 0); }, counts.readFailure);
  }
  Attempt([&] { counts.setPointOff = CalibratedSetPointCount(ReadDacCalibration(b, 0), kTempOffCount); }, counts.readFailure);
  return counts;
}

std::optional<QString> WriteSafeState(const BoardMap& b, const SafeStateCounts& counts) {
  std::optional<QString> firstFailure;
  // PS11 and PS12 are written too, with the 0 left in their counts.
  for (int ps = 1; ps <= kPsCount; ++ps) Attempt([&] { OutPort(b.PsDacPort[ps], counts.psOff[ps]); }, firstFailure);
  Attempt([&] { OutPort(b.DacBase, counts.setPointOff); }, firstFailure);
  Attempt([&] { OutPortB(b.AdcBase + adc::kPortA, kSafePortA); }, firstFailure);
  return firstFailure;
}
