/*
 * Puts a simulated machine behind the program's port and registry hooks, writes a setup file,
 * filters Qt's messages and reads two clocks in nanoseconds.
 */
#include "BenchSupport.h"

#include "platform/Registry.h"
#include "setup/SetupRecord.h"
#include "state/SupervisionState.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <ctime>

namespace bench {

void InstallMachine(SimMachine& machine) {
  machine.setTraceLimit(0);
  SetPortBackend(&machine);
  SetRegistrySource(&machine);
  // Reads the live setup record each time the plant asks, so a later change of the setup changes
  // the ratings too.
  machine.plant().setRatingSource([](int ps) {
    return SupplyRating{Sv().Setup.MaxVoltsTenths[ps], Sv().Setup.MinVolts[ps], Sv().Setup.MaxAmps[ps], Sv().Setup.AmpsRange[ps]};
  });
}

void WriteSetupFile(const QString& dir) {
  TSetupRecord record;
  FillSetupDefaults(record);
  for (int n = 1; n <= kPsCount; ++n) {
    // In tenths of a volt, so 100 is 10.0 V; the set point and tolerance below are in volts.
    record.MaxVoltsTenths[n] = 100;
    record.SetVolts[n] = 3.0;
    record.Tolerance[n] = 0.1;
  }
  // QFile creates no directories, so opening the file would fail without this.
  QDir(dir).mkpath(QStringLiteral("data"));
  QFile file(QDir(dir).filePath(QStringLiteral("data/kalvix.ini")));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write the setup file in %s", qPrintable(dir));
  const std::vector<uint8_t> bytes = EncodeSetup(record);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

void DropQtWarnings() {
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
  });
}

namespace {
int64_t Read(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  // Widened before multiplying; 2 s and 5 ns give 2,000,000,005.
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

int64_t MonotonicNs() { return Read(CLOCK_MONOTONIC); }
int64_t ProcessCpuNs() { return Read(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace bench
