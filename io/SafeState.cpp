#include "io/SafeState.h"

#include "io/AnalogOut.h"
#include "io/Boards.h"
#include "platform/Errors.h"
#include "platform/IndexedArray.h"

#include <exception>
#include <functional>

namespace {
// Runs one write; keeps the text of the first failure.
void Attempt(const std::function<void()>& write, std::optional<QString>& firstFailure) {
  QString text;
  try {
    write();
    return;
  } catch (const OvenError& error) {
    text = error.text();
  } catch (const std::exception& error) {
    text = QString::fromLocal8Bit(error.what());
  } catch (...) {
    text = QStringLiteral("unknown error");
  }
  if (!firstFailure) firstFailure = text;
}
}  // namespace

std::optional<QString> WriteSafeState() {
  std::optional<QString> firstFailure;
  for (int ps = 1; ps <= kPsCount; ++ps) Attempt([ps] { SetPsVoltage(ps, 0.0); }, firstFailure);
  Attempt([] { WriteTempDac(kTempOffCount); }, firstFailure);
  Attempt([] { SetPortALine(VppLine, false); }, firstFailure);
  Attempt([] { SetPortALine(AlarmLine, true); }, firstFailure);
  return firstFailure;
}
