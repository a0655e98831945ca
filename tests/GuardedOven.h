#pragma once
// A stand-in program (guarded_program) with oven-guard beside it on a fake board tree, for the
// guard's process tests and the benchmark: what the outputs' resource files hold, what the
// safe state makes of them, the program's output lines and the event journal it keeps.
// OVEN_GUARD and GUARDED_PROGRAM name the executables.
#include "FakeBoardTree.h"
#include "guard/Guard.h"
#include "io/Boards.h"
#include "io/PciSysfs.h"
#include "journal/Journal.h"
#include "setup/SetupRecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <linux/capability.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace guarded {
const QString kIn = QLatin1String(FakeBoardTree::kInputSlot);
const QString kOut = QLatin1String(FakeBoardTree::kOutputSlot);
constexpr int kBoundMs = 10000;  // bound on every wait for a child process

// Every output register, as the resource files hold them.
struct Outputs {
  QByteArray dac;       // output board registers, channels 0..15 as words
  QByteArray adcOut;    // input board offsets 12..15: PS11 and PS12
  uint8_t portA = 0;
  bool operator==(const Outputs&) const = default;
};

// The program started by process, and its guard, get neither locked memory nor a real-time
// priority, as on a system that refuses them: no limit allows them, and not even root can
// have the two capabilities (taken out of the bounding set, which needs root).
inline void WithholdRealTime(QProcess& process) {
  process.setChildProcessModifier([] {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_MEMLOCK, &none);
    setrlimit(RLIMIT_RTPRIO, &none);
    prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_IPC_LOCK, 0, 0, 0);
  });
}

struct GuardedOven {
  FakeBoardTree tree;
  QTemporaryDir work;
  QProcess program;
  qint64 guardPid = 0;
  QByteArray said;
  QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel;  // SeparateChannels: stderr kept

  GuardedOven() {
    tree.addOven();
    // Distinct calibration zero bytes, so a calibrated zero is told from a plain 0.
    QByteArray calibration(pci::kPortsPerRegion, '\0');
    for (int channel = 0; channel < 16; ++channel) calibration[2 * channel] = static_cast<char>(3 + channel);
    tree.setPortBytes(kOut, sysfs::kCalibrationBar, 0, calibration);
    TSetupRecord record;
    FillSetupDefaults(record);
    for (int n = 1; n <= kPsCount; ++n) record.MaxVoltsTenths[n] = 100;
    const std::vector<uint8_t> bytes = EncodeSetup(record);
    QDir(work.path()).mkpath(QStringLiteral("data"));
    QFile setup(work.filePath(QStringLiteral("data/kalvix.ini")));
    setup.open(QIODevice::WriteOnly);
    setup.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }

  // Starts the program; true once it runs with its guard.
  bool start(const QString& guardDevices = {}, const QStringList& guardOptions = {},
             const QString& guardExecutable = QStringLiteral(OVEN_GUARD),
             const QString& programExecutable = QStringLiteral(GUARDED_PROGRAM)) {
    QStringList args = {guardExecutable, tree.devicesDir(), tree.lockdownFile(), guardDevices};
    args << guardOptions;
    program.setWorkingDirectory(work.path());
    program.setProcessChannelMode(channels);
    program.start(programExecutable, args);
    if (!waitFor("running ")) return false;
    guardPid = lastNumberAfter("running ");
    return guardPid > 0;
  }

  // Reads the program's output until a whole line that starts with text has come.
  bool waitFor(const QByteArray& text) {
    QElapsedTimer since;
    since.start();
    while (!said.contains(text) || !said.mid(said.lastIndexOf(text)).contains('\n')) {
      if (since.elapsed() > kBoundMs || !program.waitForReadyRead(kBoundMs)) {
        said += program.readAll();
        return false;
      }
      said += program.readAll();
    }
    return true;
  }
  qint64 lastNumberAfter(const QByteArray& text) const {
    const QByteArray rest = said.mid(said.lastIndexOf(text) + text.size());
    return rest.left(rest.indexOf('\n')).trimmed().toLongLong();
  }

  // The journal's last line of the given event, once the program's writer has it on the disk.
  std::optional<JournalLine> awaitJournal(const QString& event) const {
    QElapsedTimer since;
    since.start();
    do {
      const std::vector<JournalLine> lines = journal();
      for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->event == event) return *line;
      QCoreApplication::processEvents();
      QThread::msleep(20);
    } while (since.elapsed() < kBoundMs);
    return std::nullopt;
  }

  // Polls the outputs until they are `wanted`; the time it took.
  qint64 awaitOutputs(const Outputs& wanted) const {
    QElapsedTimer since;
    since.start();
    while (outputs() != wanted && since.elapsed() < kBoundMs) usleep(500);
    return since.elapsed();
  }

  Outputs outputs() const {
    const QByteArray in = tree.read(kIn, QStringLiteral("resource%1").arg(sysfs::kBaseBar));
    return {tree.read(kOut, QStringLiteral("resource%1").arg(sysfs::kBaseBar)).left(32), in.mid(adc::kAnalogOut0, 4),
            static_cast<uint8_t>(in.at(adc::kPortA))};
  }

  // The safe state: every supply's channel at its calibrated zero, channel 0 (the oven) at the
  // Off value, PS11 and PS12 at 0, V++ off and the alarm asserted, the other bits as they
  // were. Channels 8 and 9 carry no supply (PS11 and PS12 are on the input board).
  Outputs safe(const Outputs& before) const {
    Outputs s = before;
    for (int channel = 0; channel < 16; ++channel) {
      if (channel == 8 || channel == 9) continue;
      s.dac[2 * channel] = static_cast<char>(3 + channel);
      s.dac[2 * channel + 1] = 0;
    }
    s.adcOut = QByteArray(4, '\0');
    s.portA = static_cast<uint8_t>((before.portA | VppLine) & ~AlarmLine);
    return s;
  }

  // Gone and reaped (a zombie still answers a signal 0).
  static bool Gone(qint64 pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }
  bool guardEnded() const { return Gone(guardPid); }
  QString guardLog() const {
    QFile log(work.filePath(kGuardLogPath));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
  }
  QString journalPath() const { return work.filePath(kJournalFile); }
  std::vector<JournalLine> journal() const { return ReadJournal(journalPath(), kRecentEventLimit); }
};
}  // namespace guarded
