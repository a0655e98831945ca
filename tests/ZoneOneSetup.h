#pragma once
// Zone 1's five supplies at 3 V +/- 0.1 V with a 300 ms step delay, written as data/kalvix.ini
// (no first-run notice), the plant's ratings taken from the file, not from the program's record,
// which supervision owns on its thread once it has one of its own.
#include "harness/Harness.h"
#include "setup/SetupRecord.h"

// PS1 to lastPs so, the others as a fresh setup leaves them.
inline void WriteStartableSupplies(OvenHarness& h, int lastPs) {
  TSetupRecord written;
  h.writeSetup([&written, lastPs](TSetupRecord& r) {
    for (int n = 1; n <= lastPs; ++n) {
      r.MaxVoltsTenths[n] = 100;
      r.SetVolts[n] = 3.0;
      r.Tolerance[n] = 0.1;
    }
    r.PowerDelayMs = 300;
    written = r;
  });
  h.sim().plant().setRatingSource([written](int ps) {
    return SupplyRating{written.MaxVoltsTenths[ps], written.MinVolts[ps], written.MaxAmps[ps], written.AmpsRange[ps]};
  });
}

inline void WriteZoneOneSetup(OvenHarness& h) { WriteStartableSupplies(h, 5); }
