// oven-systest-setup <file>: writes the setup file the system test's operator starts with, in
// the program's own record layout. Every supply is rated 0-10.0 V and 5 A (the emulated
// plant's supplies: a 0-5 V control input spans 0-10 V, read without a divider); zone 1 has
// four enabled supplies in three power-up steps and one disabled supply; the other zones are
// disabled. A step delay of 1 s keeps the run short.
#include "setup/SetupRecord.h"

#include <cstdio>
#include <fstream>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: oven-systest-setup <file>\n");
    return 2;
  }
  TSetupRecord r;
  FillSetupDefaults(r);
  r.PowerDelayMs = 1000;
  r.SetTemp = 100;
  for (int ps = 1; ps <= kPsCount; ++ps) {
    r.MaxVoltsTenths[ps] = 100;
    r.PsEnabled[ps] = 0;
    r.Tolerance[ps] = 0.5;
  }
  struct ZoneOneSupply {
    int ps;
    double volts;
    int upStep;
    bool enabled;
  };
  for (const ZoneOneSupply& s : {ZoneOneSupply{1, 3.3, 2, true}, {2, 5.0, 1, true}, {3, 2.5, 3, true},
                                 {4, 6.0, 1, false}, {5, 7.5, 1, true}}) {
    r.SetVolts[s.ps] = s.volts;
    r.UpOrder[s.ps] = s.upStep;
    r.PsEnabled[s.ps] = s.enabled ? 1 : 0;
  }
  const std::vector<uint8_t> bytes = EncodeSetup(r);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good() ? 0 : 1;
}
