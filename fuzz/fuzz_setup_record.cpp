// data/kalvix.ini alone, thousands of inputs a second: the record's decoding and encoding and
// what the program makes of the values it loads, without starting it: every supply's set
// point count for the output register, the panel's text of each set voltage and tolerance as
// the panel's own check reads it back, the names in the code page.
// Properties: a record survives decoding and encoding unchanged (a short file as if padded
// with zeros); a set point is a register count or refused, never wrapped; a finite number the
// panel shows reads back within the rounding of its 3 significant digits.
#include "FuzzInput.h"

#include "io/AnalogOut.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "setup/NumberText.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"
#include "state/SupervisionState.h"

#include <cmath>

namespace {
constexpr int kRegisterCounts = 4096;

void CheckSetPoint(int ps) {
  try {
    const int count = PsSetPointCount(ps, RangeOf(ps), Sv().Setup.SetVolts[ps]);
    fuzz::Require(count >= 0 && count <= kRegisterCounts, "set point count within the register");
  } catch (const HardwareError&) {
    fuzz::Require(std::isnan(Sv().Setup.SetVolts[ps]) || Sv().Setup.MaxVoltsTenths[ps] / 10.0 == Sv().Setup.MinVolts[ps],
                  "a set point refused only for a voltage that is not a number or a span of nothing");
  }
}

void CheckShownNumber(double value) {
  const QString shown = FormatSetupNumber(value);
  const std::optional<double> read = TryStrToFloat(shown);
  if (!std::isfinite(value) || std::abs(value) > 1e12) return;  // shown as the panel can; nothing to compare
  fuzz::Require(read.has_value(), "a finite number is shown as a number");
  fuzz::Require(std::abs(*read - value) <= std::abs(value) * 0.005 + 0.005 + 1e-9, "a shown number reads back");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > TSetupRecord::kSize) return -1;  // bytes after the record are never read
  static OwnedState state;  // the setup in force that the set-point conversion takes its ranges from
  std::vector<uint8_t> file(data, data + size);
  Sv().Setup = DecodeSetup(file);
  file.resize(TSetupRecord::kSize, 0);
  fuzz::Require(EncodeSetup(Sv().Setup) == file, "setup record round trip");
  for (int n = 1; n <= kPsCount; ++n) {
    CheckSetPoint(n);
    CheckShownNumber(Sv().Setup.SetVolts[n]);
    CheckShownNumber(Sv().Setup.Tolerance[n]);
    fuzz::Require(FromCp1252(Sv().Setup.PsNames[n]).size() <= static_cast<qsizetype>(sizeof(PsName)), "a name within its field");
  }
  for (int z = 1; z <= kZoneCount; ++z)
    fuzz::Require(FromCp1252(Sv().Setup.ZoneNames[z]).size() <= static_cast<qsizetype>(sizeof(ZoneName)), "a name within its field");
  return 0;
}
