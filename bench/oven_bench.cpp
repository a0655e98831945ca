// oven-bench: the cost of the program on top of its designed floors, measured on the
// simulated boards with the real clock, printed as a Markdown table (median and spread).
//
// The monitoring cycle is run the way Timer1 runs it, with the main window shown and its
// repaint processed after each cycle; resident memory is followed over 1000 cycles in
// virtual time (Sleep returns at once), everything else runs on the steady clock.
#include "BenchSupport.h"
#include "FakeBoardTree.h"
#include "FleetLoad.h"
#include "GuardedOven.h"
#include "LoopbackPort.h"

#include "app/EventsWindow.h"
#include "app/PanelEntries.h"
#include "supervision/MonitoringCycle.h"
#include "supervision/SupervisionThread.h"
#include "app/OvenProgram.h"
#include "app/OvenPublishing.h"
#include "app/TrendsWindow.h"
#include "fleet/FleetWindow.h"
#include "guard/GuardRealTime.h"
#include "history/TrendStore.h"
#include "io/Boards.h"
#include "state/SupervisionState.h"
#include "state/SupervisionTimers.h"
#include "journal/Journal.h"
#include "trends/TrendHistory.h"
#include "logging/DataLog.h"
#include "dialogs/LogSettingsDialog.h"
#include "platform/Clock.h"
#include "platform/ErrorHandler.h"
#include "ui/OvenApplication.h"
#include "io/ResourceFileBackend.h"
#include "platform/Registry.h"
#include "setup/SetupFile.h"
#include "ui/MainControls.h"
#include "ui/WidgetKit.h"
#include "zones/Zones.h"
#include "zones/SupplyRows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <functional>
#include <arpa/inet.h>
#include <malloc.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// Processes events until done() or ms have passed; false on the time-out.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  const int64_t end = bench::MonotonicNs() + static_cast<int64_t>(ms) * 1'000'000;
  while (!done()) {
    if (bench::MonotonicNs() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}


constexpr double kNsPerMs = 1e6;
constexpr double kPauses16Ms = 15 * 15 + 10;  // 15 supplies: 5 + 10 ms each, temperature 10 ms
constexpr double kPauses8Ms = 9 * 15 + 10;    // the 9 supplies of the 8-channel board
constexpr int kRealCycles = 20;
constexpr int kPauseCycles = 10;
constexpr int kBarePauses = 100;
constexpr int kIdleSeconds = 6;
constexpr int kMemoryCycles = 1000;
constexpr int kMemoryBaseCycle = 100;
constexpr int kLongMemoryCycles = 5000;
constexpr int kCallRepeats = 200;
constexpr int kStartupRuns = 5;
constexpr int kAccessBatches = 20;
constexpr int kAccessesPerBatch = 20000;
constexpr int kWorkCycles = 20;
constexpr double kRealPciAccessNs = 1000;  // one I/O cycle on the PCI bus, about 1 µs
constexpr int kViewSeconds = 8;             // Timer1 running, per state of the windows
constexpr int kClickEveryMs = 23;           // input events posted from another thread
constexpr int kProbeEveryMs = 5;            // the event loop's own probe timer
constexpr int kRedrawRepeats = 10;
constexpr int kWeekDays = 7;
constexpr int kResponseSeconds = 10;      // per state of the window
constexpr int kClickToPortRepeats = 40;
constexpr uint32_t kSlowSettleMs = 3000;    // the slow supplies of the settle wait

// ---- figures ---------------------------------------------------------------------------

class Samples {
 public:
  void add(double value) { values_.push_back(value); }
  double quantile(double q) const {
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
  }
  double median() const { return quantile(0.5); }
  double min() const { return quantile(0); }
  double max() const { return quantile(1); }
  std::size_t size() const { return values_.size(); }
  // The same figure of every sample, e.g. a ratio to a floor.
  Samples scaled(double factor) const {
    Samples s;
    for (double v : values_) s.add(v * factor);
    return s;
  }

 private:
  std::vector<double> values_;
};

struct Row {
  QString what;
  QString median;
  QString spread;
  QString target;
  QString verdict;
};
std::vector<Row> rows;

QString Number(double value, int decimals) { return QString::number(value, 'f', decimals); }

void AddRow(const QString& what, const Samples& s, const QString& unit, int decimals, const QString& target = {},
            std::function<bool(double)> met = {}) {
  const QString verdict = met ? (met(s.median()) ? QStringLiteral("met") : QStringLiteral("**missed**")) : QString();
  rows.push_back({what, Number(s.median(), decimals) + QLatin1Char(' ') + unit,
                  QStringLiteral("%1 – %2 (n=%3)").arg(Number(s.min(), decimals), Number(s.max(), decimals)).arg(s.size()),
                  target, verdict});
}

void AddValue(const QString& what, const QString& value, const QString& target = {}, const QString& verdict = {}) {
  rows.push_back({what, value, QString(), target, verdict});
}

void PrintTable() {
  std::printf("| Figure | Median | Spread (min – max) | Target | |\n|---|---|---|---|---|\n");
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(r.what), qPrintable(r.median), qPrintable(r.spread),
                qPrintable(r.target), qPrintable(r.verdict));
}

// ---- the machine -------------------------------------------------------------------------

QString FirstLineOf(const QString& path, const QString& prefix) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith(prefix.toLatin1())) return QString::fromLatin1(line.mid(line.indexOf(':') + 1)).trimmed();
  return {};
}

QString LoadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

long ResidentKiB() {
  QFile file(QStringLiteral("/proc/self/statm"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const long pages = QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 1, 1).toLong();
  return pages * sysconf(_SC_PAGESIZE) / 1024;
}

long HeapInUseBytes() { return static_cast<long>(mallinfo2().uordblks); }

// ---- the program on the simulated boards -------------------------------------------------

// The steady clock that also sums how long its pauses asked for and really took.
class PauseMeteringClock final : public Clock {
 public:
  uint32_t TickCount() override { return steady_.TickCount(); }
  void Sleep(uint32_t ms) override {
    const int64_t start = bench::MonotonicNs();
    steady_.Sleep(ms);
    sleptNs += bench::MonotonicNs() - start;
    requestedMs += ms;
  }
  QDateTime Now() override { return steady_.Now(); }
  void clear() { sleptNs = 0, requestedMs = 0; }
  int64_t sleptNs = 0;
  int64_t requestedMs = 0;

 private:
  SteadyClock steady_;
};

// The program started on a simulated machine in a scratch directory, its main window shown.
class Rig {
 public:
  explicit Rig(SimConfig config) : machine_(config) {
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    bench::WriteSetupFile(dir_.path());
    bench::InstallMachine(machine_);
    SetMessagePresenter(&presenter_);
    SetClock(nullptr);
    program_ = std::make_unique<OvenProgram>();
    if (!program_->started()) qFatal("the program did not start on the simulated machine");
    program_->mainWindow().show();
    Settle();
  }
  ~Rig() {
    program_.reset();
    SetClock(nullptr);
    SetMessagePresenter(nullptr);
    SetRegistrySource(nullptr);
    SetPortBackend(nullptr);
    QDir::setCurrent(previousDir_);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Starts every zone in virtual time (the power-up pauses cost nothing), then goes back to
  // the steady clock.
  void startAllZones() {
    useVirtualClock();
    for (int z = 1; z <= kZoneCount; ++z) {
      Controls.ZoneStartStopBtns[z]->click();
      RunSequenceInVirtualTime();
    }
    SetClock(nullptr);
    for (int z = 1; z <= kZoneCount; ++z)
      if (!Sv().ZoneRunning[z]) qFatal("zone %d did not start", z);
  }
  void useVirtualClock() { SetClock(&virtualClock_); }
  // From now on supervision runs on its own thread, as in the program.
  void superviseOnItsOwnThread() { program_->SuperviseOnItsOwnThread(); }
  VirtualClock& virtualClock() { return virtualClock_; }

  // Ticks the sequence in progress to its end, each tick once its wait has passed on the
  // virtual clock.
  static void RunSequenceInVirtualTime() {
    QTimer* timer = Sv().Timers.SequenceTimer;
    while (timer->isActive()) {
      Sleep(static_cast<uint32_t>(timer->interval()));
      timer->stop();
      QMetaObject::invokeMethod(timer, "timeout");
    }
  }

  // One monitoring cycle as Timer1 runs it.
  static void Cycle() { RunHandler([] { Sv().Timers.Timer1Timer(); }); }
  // Lets the event loop do what is pending (repaints of the texts a cycle changed).
  static void Settle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

  QWidget& mainWindow() { return program_->mainWindow(); }
  SimMachine& machine() { return machine_; }
  int boxes() const { return presenter_.count; }
  QString lastBox() const { return presenter_.last.text; }
  QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }

 private:
  QTemporaryDir dir_;
  QString previousDir_;
  SimMachine machine_;
  VirtualClock virtualClock_;
  bench::CountingPresenter presenter_;
  std::unique_ptr<OvenProgram> program_;
};

void CheckNoBoxes(const Rig& rig, const char* phase) {
  if (rig.boxes() != 0) qFatal("%s: %d message box(es), last \"%s\"", phase, rig.boxes(), qPrintable(rig.lastBox()));
}

// ---- the measurements ----------------------------------------------------------------

void MeasureCycles(Rig& rig, const QString& label, double pausesMs) {
  Samples wall, cpu, repaint;
  for (int i = 0; i < kRealCycles; ++i) {
    Rig::Settle();
    const int64_t t0 = bench::MonotonicNs(), c0 = bench::ProcessCpuNs();
    Rig::Cycle();
    const int64_t t1 = bench::MonotonicNs(), c1 = bench::ProcessCpuNs();
    Rig::Settle();
    repaint.add((bench::MonotonicNs() - t1) / kNsPerMs);
    wall.add((t1 - t0) / kNsPerMs);
    cpu.add((c1 - c0) / kNsPerMs);
  }
  CheckNoBoxes(rig, "cycles");
  AddRow(label + QStringLiteral(": cycle wall time"), wall, QStringLiteral("ms"), 2);
  AddRow(label + QStringLiteral(": ratio to %1 ms of pauses").arg(pausesMs), wall.scaled(1 / pausesMs), QString(), 4,
         QStringLiteral("≤ 1.01"), [](double r) { return r <= 1.01; });
  AddRow(label + QStringLiteral(": CPU time per cycle"), cpu, QStringLiteral("ms"), 2);
  AddRow(label + QStringLiteral(": repaint after a cycle"), repaint, QStringLiteral("ms"), 2);
}

// Where the overhead goes: the pauses' oversleep against the work between them.
void MeasureOverheadSplit(const QString& label) {
  PauseMeteringClock clock;
  SetClock(&clock);
  Samples requested, oversleep, work;
  for (int i = 0; i < kPauseCycles; ++i) {
    Rig::Settle();
    clock.clear();
    const int64_t t0 = bench::MonotonicNs();
    Rig::Cycle();
    const double wallMs = (bench::MonotonicNs() - t0) / kNsPerMs;
    requested.add(static_cast<double>(clock.requestedMs));
    oversleep.add(clock.sleptNs / kNsPerMs - static_cast<double>(clock.requestedMs));
    work.add(wallMs - clock.sleptNs / kNsPerMs);
  }
  SetClock(nullptr);
  AddRow(label + QStringLiteral(": pauses asked per cycle"), requested, QStringLiteral("ms"), 0);
  AddRow(label + QStringLiteral(": oversleep of the pauses"), oversleep, QStringLiteral("ms"), 2);
  AddRow(label + QStringLiteral(": work outside the pauses"), work, QStringLiteral("ms"), 2);
}

// The machine's own floor: how long a bare 5 ms pause of the steady clock oversleeps.
void MeasureBarePause() {
  SteadyClock clock;
  Samples oversleep;
  for (int i = 0; i < kBarePauses; ++i) {
    const int64_t t0 = bench::MonotonicNs();
    clock.Sleep(5);
    oversleep.add((bench::MonotonicNs() - t0) / 1e3 - 5000);
  }
  AddRow(QStringLiteral("Oversleep of one bare 5 ms pause (no program)"), oversleep, QStringLiteral("µs"), 1);
}

// The event loop with Timer1 running: CPU use in the gaps between cycles.
// ---- port access through the boards' resource files -----------------------------------

// Every access goes to the simulated machine, which answers, and also to the same port of a
// fake board tree through the resource-file backend, whose answer is dropped: a cycle then
// pays the real executable's backend on top of the simulated register work.
class TeeBackend final : public PortBackend {
 public:
  TeeBackend(PortBackend& sim, PortBackend& files) : sim_(sim), files_(files) {}
  uint8_t InB(uint16_t port) override {
    files_.InB(port);
    ++count;
    return sim_.InB(port);
  }
  void OutB(uint16_t port, uint8_t value) override {
    ++count;
    files_.OutB(port, value);
    sim_.OutB(port, value);
  }
  uint16_t InW(uint16_t port) override {
    files_.InW(port);
    ++count;
    return sim_.InW(port);
  }
  void OutW(uint16_t port, uint16_t value) override {
    ++count;
    files_.OutW(port, value);
    sim_.OutW(port, value);
  }
  long long count = 0;

 private:
  PortBackend& sim_;
  PortBackend& files_;
};

// Median nanoseconds of one byte read of a port, over batches.
Samples TimeAccess(PortBackend& backend, uint16_t port) {
  Samples ns;
  for (int b = 0; b < kAccessBatches; ++b) {
    const int64_t t0 = bench::MonotonicNs();
    for (int i = 0; i < kAccessesPerBatch; ++i) backend.InB(port);
    ns.add(static_cast<double>(bench::MonotonicNs() - t0) / kAccessesPerBatch);
  }
  return ns;
}

// One port access and the monitoring cycle's work (pauses in virtual time) on the simulated
// backend and through the resource files of a fake board tree (regular files: a floor for
// the kernel's files, which add the PCI bus cycle of about 1 µs per access).
void MeasureResourcePorts(Rig& rig) {
  const SimConfig config;
  FakeBoardTree tree;
  tree.add(FakeBoardTree::InputBoard(config.adcBase));
  tree.add(FakeBoardTree::OutputBoard(config.dacBase, config.dacCalBase));
  ResourceFileBackend files(tree.devicesDir(), tree.lockdownFile());
  const uint16_t n = pci::kPortsPerRegion;
  if (const auto refusal = files.Open({{config.adcBase, n}, {config.dacBase, n}, {config.dacCalBase, n}}))
    qFatal("resource files: %s", qPrintable(*refusal));
  PortBackend* sim = CurrentPortBackend();

  const uint16_t portB = config.adcBase + adc::kPortB;
  const Samples simNs = TimeAccess(*sim, portB);
  const Samples fileNs = TimeAccess(files, portB);
  AddRow(QStringLiteral("One port access, simulated backend"), simNs, QStringLiteral("ns"), 1);
  AddRow(QStringLiteral("One port access, resource file on the fake tree"), fileNs, QStringLiteral("ns"), 1);
  AddValue(QStringLiteral("Resource-file access : simulated access"), Number(fileNs.median() / simNs.median(), 1));
  AddValue(QStringLiteral("Resource-file access (floor) : PCI I/O access (~1 µs)"),
           Number(fileNs.median() / kRealPciAccessNs, 2));

  TeeBackend tee(*sim, files);
  Samples simWork, teeWork;
  rig.useVirtualClock();
  for (int i = 0; i < kWorkCycles; ++i) {
    for (PortBackend* backend : {sim, static_cast<PortBackend*>(&tee)}) {
      SetPortBackend(backend);
      const int64_t t0 = bench::MonotonicNs();
      Rig::Cycle();
      (backend == sim ? simWork : teeWork).add((bench::MonotonicNs() - t0) / kNsPerMs);
    }
  }
  SetPortBackend(sim);
  SetClock(nullptr);
  CheckNoBoxes(rig, "cycles through the resource files");
  const double accesses = static_cast<double>(tee.count) / kWorkCycles;
  const double filesMs = teeWork.median() - simWork.median();
  AddRow(QStringLiteral("15 supplies: cycle work, simulated backend (pauses in virtual time)"), simWork,
         QStringLiteral("ms"), 2);
  AddRow(QStringLiteral("15 supplies: cycle work, plus resource files on the fake tree"), teeWork,
         QStringLiteral("ms"), 2);
  AddValue(QStringLiteral("15 supplies: port accesses per cycle"), Number(accesses, 0));
  AddValue(QStringLiteral("15 supplies: resource files' share of a cycle, ratio to %1 ms of pauses").arg(kPauses16Ms),
           QStringLiteral("%1 ms, %2").arg(Number(filesMs, 2), Number(filesMs / kPauses16Ms, 4)));
  // On the boards each access is the file's system call plus the bus cycle.
  const double realMs = accesses * (fileNs.median() + kRealPciAccessNs) / kNsPerMs;
  AddValue(QStringLiteral("15 supplies: the accesses on real hardware (floor + ~1 µs each), ratio to the pauses"),
           QStringLiteral("%1 ms, %2").arg(Number(realMs, 1), Number(realMs / kPauses16Ms, 4)));
}

void MeasureIdle(Rig& rig) {
  struct Mark {
    int64_t wall, cpu;
  };
  std::vector<std::pair<Mark, Mark>> cycles;  // begin and end of each cycle
  const auto now = [] { return Mark{bench::MonotonicNs(), bench::ProcessCpuNs()}; };
  Sv().Timers.Timer1Timer = [&] {
    const Mark begin = now();
    Timer1Timer();
    cycles.emplace_back(begin, now());
  };
  QEventLoop loop;
  QTimer::singleShot(kIdleSeconds * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  Sv().Timers.Timer1Timer = Timer1Timer;
  CheckNoBoxes(rig, "idle");
  Samples idle, interval;
  for (std::size_t i = 1; i < cycles.size(); ++i) {
    const Mark& from = cycles[i - 1].second;
    const Mark& to = cycles[i].first;
    idle.add(100.0 * static_cast<double>(to.cpu - from.cpu) / static_cast<double>(to.wall - from.wall));
    interval.add((cycles[i].first.wall - cycles[i - 1].first.wall) / kNsPerMs);
  }
  if (idle.size() == 0) qFatal("Timer1 did not run the cycle in %d s", kIdleSeconds);
  AddRow(QStringLiteral("CPU use between cycles (event loop, Timer1)"), idle, QStringLiteral("%"), 3,
         QStringLiteral("< 1 %"), [](double p) { return p < 1; });
  AddRow(QStringLiteral("Cycle start to next cycle start"), interval, QStringLiteral("ms"), 1);
}

// Resident memory and heap in use after cycle 100 and their growth to cycle 1000, in
// virtual time: one second passes between cycles, the pauses cost nothing.
void MeasureMemory(Rig& rig) {
  rig.useVirtualClock();
  long rss100 = 0, heap100 = 0;
  Samples work;
  for (int i = 1; i <= kMemoryCycles; ++i) {
    rig.virtualClock().Advance(1000);
    const int64_t t0 = bench::MonotonicNs();
    Rig::Cycle();
    work.add((bench::MonotonicNs() - t0) / kNsPerMs);
    Rig::Settle();
    if (i == kMemoryBaseCycle) rss100 = ResidentKiB(), heap100 = HeapInUseBytes();
  }
  const long rssGrowth = ResidentKiB() - rss100;
  const long heapGrowth = HeapInUseBytes() - heap100;
  const long rss1000 = ResidentKiB(), heap1000 = HeapInUseBytes();
  for (int i = kMemoryCycles + 1; i <= kLongMemoryCycles; ++i) {
    rig.virtualClock().Advance(1000);
    Rig::Cycle();
    Rig::Settle();
  }
  const long longRssGrowth = ResidentKiB() - rss1000;
  const long longHeapGrowth = HeapInUseBytes() - heap1000;
  SetClock(nullptr);
  CheckNoBoxes(rig, "memory");
  AddRow(QStringLiteral("15 supplies: cycle in virtual time (the work alone, no pauses)"), work, QStringLiteral("ms"), 3);
  AddValue(QStringLiteral("Resident memory after 100 cycles"), QStringLiteral("%1 KiB").arg(rss100));
  AddValue(QStringLiteral("Resident memory growth, cycle 100 to 1000 (virtual clock)"), QStringLiteral("%1 KiB").arg(rssGrowth),
           QStringLiteral("0"), rssGrowth <= 0 ? QStringLiteral("met") : QStringLiteral("**missed**"));
  AddValue(QStringLiteral("Heap in use growth, cycle 100 to 1000 (virtual clock)"), QStringLiteral("%1 bytes").arg(heapGrowth),
           QStringLiteral("0"), heapGrowth <= 0 ? QStringLiteral("met") : QStringLiteral("**missed**"));
  AddValue(QStringLiteral("Resident memory / heap growth, cycle 1000 to %1").arg(kLongMemoryCycles),
           QStringLiteral("%1 KiB / %2 bytes").arg(longRssGrowth).arg(longHeapGrowth));
}

// ---- the event loop's answers while the program runs ------------------------------------

struct ResponseFigures {
  Samples stallMs;       // the longest gap between probe ticks in each second
  Samples clickDelayMs;  // a posted input event's wait for the event loop
};

// The event loop for seconds while Timer1 runs: another thread posts an input event every
// kClickEveryMs and a probe timer ticks every kProbeEveryMs. Runs during() once the loop
// runs (a click that starts something). Nothing of the program is wrapped, so the figures
// hold whichever thread the monitoring cycle runs on.
ResponseFigures RunResponseLoop(int seconds, const std::function<void()>& during = {}) {
  ResponseFigures figures;
  int64_t lastProbe = bench::MonotonicNs();
  double longestGap = 0;
  bool measuring = true;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(kProbeEveryMs);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const int64_t now = bench::MonotonicNs();
    longestGap = std::max(longestGap, (now - lastProbe) / kNsPerMs);
    lastProbe = now;
  });
  QTimer perSecond;
  perSecond.setTimerType(Qt::PreciseTimer);
  perSecond.setInterval(1000);
  QObject::connect(&perSecond, &QTimer::timeout, [&] {
    if (measuring) figures.stallMs.add(longestGap);
    longestGap = 0;
  });
  std::atomic<bool> clicking = true;
  std::thread clicker([&] {
    while (clicking) {
      const int64_t posted = bench::MonotonicNs();
      QMetaObject::invokeMethod(qApp, [&figures, &measuring, posted] {
        if (measuring) figures.clickDelayMs.add((bench::MonotonicNs() - posted) / kNsPerMs);
      }, Qt::QueuedConnection);
      std::this_thread::sleep_for(std::chrono::milliseconds(kClickEveryMs));
    }
  });
  probe.start();
  perSecond.start();
  if (during) QTimer::singleShot(0, during);
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, &loop, [&] {
    measuring = false;
    loop.quit();
  });
  loop.exec();
  measuring = false;
  clicking = false;
  clicker.join();
  Rig::Settle();
  return figures;
}

// ---- the Events and Trends windows -------------------------------------------------------

// Timer1 runs the cycles in real time for kViewSeconds while another thread posts an input
// event every kClickEveryMs and a probe timer ticks every kProbeEveryMs: the cycles' wall
// time, how long each posted event waited, and the longest gap between probe ticks in each
// cycle's second (the window answers nothing during a gap).
struct LoopFigures {
  Samples cycleMs, clickDelayMs, stallMs;
};

LoopFigures RunTimer1Loop() {
  LoopFigures figures;
  Sv().Timers.Timer1Timer = [&] {
    const int64_t t0 = bench::MonotonicNs();
    Timer1Timer();
    figures.cycleMs.add((bench::MonotonicNs() - t0) / kNsPerMs);
  };
  const ResponseFigures response = RunResponseLoop(kViewSeconds);
  Sv().Timers.Timer1Timer = Timer1Timer;
  figures.clickDelayMs = response.clickDelayMs;
  figures.stallMs = response.stallMs;
  return figures;
}

// The cycle with the Events and Trends windows closed and then open, in one run, and how long
// the main window stops answering while every zone runs.
void MeasureViews(Rig& rig, QWidget* mainWindow) {
  const LoopFigures closed = RunTimer1Loop();
  ShowSingleWindow<EventsWindow>(mainWindow);
  ShowSingleWindow<TrendsWindow>(mainWindow);
  const LoopFigures open = RunTimer1Loop();
  CheckNoBoxes(rig, "views");
  AddRow(QStringLiteral("Cycle, Events and Trends closed"), closed.cycleMs, QStringLiteral("ms"), 2);
  AddRow(QStringLiteral("Cycle, Events and Trends open"), open.cycleMs, QStringLiteral("ms"), 2);
  AddValue(QStringLiteral("Cycle open : closed (medians, same run)"), Number(open.cycleMs.median() / closed.cycleMs.median(), 4),
           QStringLiteral("≤ 1.01"), open.cycleMs.median() / closed.cycleMs.median() <= 1.01 ? QStringLiteral("met") : QStringLiteral("**missed**"));
  // What recording an event costs the cycle (the Events window open, taking it live), and how
  // long the writer thread then needs to have it synced on the disk.
  Samples record, synced;
  for (int i = 0; i < kCallRepeats; ++i) {
    const int64_t t0 = bench::MonotonicNs();
    RecordEvent(EventKind::SettingsChanged, 0, 0, QStringLiteral("bench event %1").arg(i));
    const int64_t t1 = bench::MonotonicNs();
    WaitForJournalWrites();
    record.add((t1 - t0) / kNsPerMs);
    synced.add((bench::MonotonicNs() - t0) / kNsPerMs);
  }
  AddRow(QStringLiteral("Recording an event, the cycle's cost, Events window open"), record, QStringLiteral("ms"), 3,
         QStringLiteral("< 0.5 ms"), [](double ms) { return ms < 0.5; });
  AddRow(QStringLiteral("Event recorded to its line synced on the disk (writer thread)"), synced, QStringLiteral("ms"), 3);
  AddRow(QStringLiteral("Longest event-loop stall per second, windows open"), open.stallMs, QStringLiteral("ms"), 1);
  AddRow(QStringLiteral("Delay of a posted input event (a click), windows open"), open.clickDelayMs, QStringLiteral("ms"), 2);
  AddValue(QStringLiteral("Delay of a posted input event, 95th percentile / longest"),
           QStringLiteral("%1 / %2 ms").arg(Number(open.clickDelayMs.quantile(0.95), 1), Number(open.clickDelayMs.max(), 1)));
}

// One redraw of the Trends window, with the history full: the hour at full resolution and
// a week of minutes. It runs on the window's own timer, between cycles.
void MeasureRedraw(QWidget* mainWindow) {
  auto* trends = mainWindow->findChild<TrendsWindow*>();
  auto* span = trends->findChild<QComboBox*>(QStringLiteral("TrendsSpan"));
  for (int index : {0, span->count() - 1}) {
    span->setCurrentIndex(index);
    Samples ms;
    for (int i = 0; i < kRedrawRepeats; ++i) {
      const int64_t t0 = bench::MonotonicNs();
      trends->redraw();
      Rig::Settle();  // the charts lay out their series when the scene's changes are processed
      trends->repaint();
      ms.add((bench::MonotonicNs() - t0) / kNsPerMs);
    }
    AddRow(QStringLiteral("Trends redraw and paint, %1, full history").arg(span->currentText().toLower()), ms,
           QStringLiteral("ms"), 1);
  }
  span->setCurrentIndex(0);
}

// What the trend history file and publishing add to a cycle: the recording of one cycle's
// readings (15 supplies and the temperature) with the file's writer taking them and without;
// the writer's batch of 5 s of readings (on its own thread, not the cycle's); the state taken,
// made JSON and handed to the publisher; an event handed to it. The broker is a local
// mosquitto when one is installed, else an address that refuses (the hand-over is the same).
void MeasureHistoryAndPublishing(Rig& rig) {
  rig.useVirtualClock();
  const auto recordCycle = [&] {
    rig.virtualClock().Advance(1000);
    for (int n = 1; n <= kPsCount; ++n) RecordSupplyTrend(n, 3.0, 0.3, true, 3.0, 0.1);
    RecordTemperatureTrend(85, true, 85);
  };
  const auto timeCycles = [&] {
    Samples us;
    for (int i = 0; i < 200; ++i) {
      const int64_t t0 = bench::MonotonicNs();
      recordCycle();
      us.add((bench::MonotonicNs() - t0) / 1000.0);
      if (i % 5 == 4) FlushTrendHistoryFile(10000);  // the writer's batch, outside the timing
    }
    return us;
  };
  AddRow(QStringLiteral("Recording a cycle's readings, history file open"), timeCycles(), QStringLiteral("µs"), 1);
  Samples batch;
  for (int i = 0; i < 20; ++i) {
    for (int c = 0; c < 5; ++c) recordCycle();
    const int64_t t0 = bench::MonotonicNs();
    FlushTrendHistoryFile(10000);
    batch.add((bench::MonotonicNs() - t0) / kNsPerMs);
  }
  AddRow(QStringLiteral("History writer: a batch of 5 s of readings stored (its own thread)"), batch, QStringLiteral("ms"), 2);
  CloseTrendHistoryFile();
  AddRow(QStringLiteral("Recording a cycle's readings, memory only"), timeCycles(), QStringLiteral("µs"), 1);

  QProcess broker;
  QTemporaryDir brokerDir;
  MqttConfig config;
  config.host = QStringLiteral("127.0.0.1");
  config.port = 1;
  config.ovenId = QStringLiteral("bench");
  if (QFile::exists(QStringLiteral("/usr/sbin/mosquitto"))) {
    config.port = FreeLoopbackPort();
    QFile conf(brokerDir.filePath(QStringLiteral("mosquitto.conf")));  // on loopback only
    if (conf.open(QIODevice::WriteOnly))
      conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n").arg(config.port).toUtf8());
    conf.close();
    broker.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf.fileName()});
    if (broker.waitForStarted()) WaitUntil([&config] { return LoopbackPortAccepts(config.port); }, 5000);
  }
  {
    MqttPublisher publisher(config);
    Samples state, event;
    for (int i = 0; i < 200; ++i) {
      int64_t t0 = bench::MonotonicNs();
      publisher.publishState(StateJson(CurrentOvenSnapshot(), CurrentClock().Now()));
      state.add((bench::MonotonicNs() - t0) / 1000.0);
      t0 = bench::MonotonicNs();
      publisher.publishEvent(EventJson({CurrentClock().Now(), 1, 3, QStringLiteral("Zone tripped"), QStringLiteral("PS 3 read 3.50 V, set 3.00 +/- 0.10")}));
      event.add((bench::MonotonicNs() - t0) / 1000.0);
      QThread::msleep(2);
    }
    const QString where = broker.state() == QProcess::Running ? QStringLiteral("broker up") : QStringLiteral("no broker");
    AddRow(QStringLiteral("Publishing: state taken, made JSON, handed over (%1)").arg(where), state, QStringLiteral("µs"), 1);
    AddRow(QStringLiteral("Publishing: an event handed over (%1)").arg(where), event, QStringLiteral("µs"), 1);
  }
  broker.kill();
  broker.waitForFinished();
  SetClock(nullptr);
}

// A simulated week of cycles, one a second, as the cycle records them: 15 supplies' volts
// and amps and the temperature into the trend history, the Trends window redrawn once an
// hour. Memory after the first day and after the week. (The journal's events in memory
// have a bound of their own, a count of lines, not a span of time.)
void MeasureWeekMemory(Rig& rig, QWidget* mainWindow) {
  auto* trends = mainWindow->findChild<TrendsWindow*>();
  rig.useVirtualClock();
  long rssDay = 0, heapDay = 0;
  for (int day = 1; day <= kWeekDays; ++day) {
    for (int second = 0; second < 24 * 3600; ++second) {
      rig.virtualClock().Advance(1000);
      for (int n = 1; n <= kPsCount; ++n) RecordSupplyTrend(n, 3.0 + 0.001 * (second % 7), 0.3, true, 3.0, 0.1);
      RecordTemperatureTrend(85 + 0.1 * (second % 5), true, 85);
      if (second % 3600 == 0) trends->redraw();
    }
    Rig::Settle();
    if (day == 1) rssDay = ResidentKiB(), heapDay = HeapInUseBytes();
  }
  SetClock(nullptr);
  const long rssGrowth = ResidentKiB() - rssDay, heapGrowth = HeapInUseBytes() - heapDay;
  AddValue(QStringLiteral("Resident memory after a simulated day of cycles"), QStringLiteral("%1 KiB").arg(rssDay));
  AddValue(QStringLiteral("Heap in use growth, day 1 to day 7"), QStringLiteral("%1 bytes").arg(heapGrowth), QStringLiteral("≤ 0"),
           heapGrowth <= 0 ? QStringLiteral("met") : QStringLiteral("**missed**"));
  AddValue(QStringLiteral("Resident memory growth, day 1 to day 7"), QStringLiteral("%1 KiB").arg(rssGrowth));
}

Samples TimeCalls(const std::function<void()>& call) {
  Samples ms;
  for (int i = 0; i < kCallRepeats; ++i) {
    const int64_t t0 = bench::MonotonicNs();
    RunHandler(call);
    ms.add((bench::MonotonicNs() - t0) / kNsPerMs);
  }
  return ms;
}

qsizetype LineCount(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  return file.readAll().count('\n');
}

// One log tick with every row of every supply ticked while every zone runs: 45 lines.
void MeasureLogTick(Rig& rig) {
  const QString log = rig.path(QStringLiteral("bench.csv"));
  logForm->fNameEdit->setText(log);
  for (QCheckBox* check : logForm->LogChecks) check->setChecked(true);
  RunHandler([] {
    StartDataLog(logForm->TypedLogSettings());  // the file and the start's first lines
    StopDataLog();                              // the ticks below are the timed ones
  });
  const Samples tick = TimeCalls([] { logTimerTimer(); });
  CheckNoBoxes(rig, "log tick");
  if (LineCount(log) != 1 + qsizetype{kLogRowCount} * (kCallRepeats + 1)) qFatal("the log ticks did not write 45 lines each");
  AddRow(QStringLiteral("Log tick, 45 rows, all zones running"), tick, QStringLiteral("ms"), 3, QStringLiteral("< 5 ms"),
         [](double ms) { return ms < 5; });
}

void MeasurePanelCalls(Rig& rig) {
  AddRow(QStringLiteral("ApplySetupToPanel"), TimeCalls([] { ApplySetupToPanel(Sv().Setup); }), QStringLiteral("ms"), 3);
  bool valid = true;
  AddRow(QStringLiteral("A start's entries read and taken, full zone"),
         TimeCalls([&valid] { valid = EntriesAllowStart(TakeZoneEntries(1, ReadZoneEntries(1))) && valid; }),
         QStringLiteral("ms"), 3);
  if (!valid) qFatal("zone 1's set points were refused");
  CheckNoBoxes(rig, "panel calls");
}

// ---- the window's answers to the operator ------------------------------------------------

// Stands in front of the simulated machine and notes when a write to one port changes the
// bits of a line: the moment a command reaches the ports.
class LineWatchPort final : public PortBackend {
 public:
  LineWatchPort(PortBackend& inner, uint16_t port, uint8_t line) : inner_(inner), port_(port), line_(line) {
    InSupervisionAndWait([this] { SetPortBackend(this); });
  }
  ~LineWatchPort() override {
    InSupervisionAndWait([this] { SetPortBackend(&inner_); });
  }
  uint8_t InB(uint16_t port) override { return inner_.InB(port); }
  void OutB(uint16_t port, uint8_t value) override {
    if (port == port_) {
      const uint8_t bits = value & line_;
      if (bits != lastBits_.exchange(bits)) changedNs.store(bench::MonotonicNs());
    }
    inner_.OutB(port, value);
  }
  uint16_t InW(uint16_t port) override { return inner_.InW(port); }
  void OutW(uint16_t port, uint16_t value) override { inner_.OutW(port, value); }
  std::atomic<int64_t> changedNs{0};

 private:
  PortBackend& inner_;
  uint16_t port_;
  uint8_t line_;
  std::atomic<uint8_t> lastBits_{0xFF};
};


void AddResponse(const QString& when, const ResponseFigures& f) {
  const auto verdict = [](const Samples& s) {
    return s.quantile(0.99) <= 20 && s.max() <= 50 ? QStringLiteral("met") : QStringLiteral("**missed**");
  };
  AddValue(QStringLiteral("Longest event-loop stall per second, %1: median / p99 / max (n=%2)").arg(when).arg(f.stallMs.size()),
           QStringLiteral("%1 / %2 / %3 ms").arg(Number(f.stallMs.median(), 1), Number(f.stallMs.quantile(0.99), 1), Number(f.stallMs.max(), 1)),
           QStringLiteral("p99 ≤ 20, max ≤ 50"), verdict(f.stallMs));
  AddValue(QStringLiteral("Delay of a posted click, %1: median / p99 / max (n=%2)").arg(when).arg(f.clickDelayMs.size()),
           QStringLiteral("%1 / %2 / %3 ms").arg(Number(f.clickDelayMs.median(), 2), Number(f.clickDelayMs.quantile(0.99), 1),
                                                 Number(f.clickDelayMs.max(), 1)),
           QStringLiteral("p99 ≤ 20, max ≤ 50"), verdict(f.clickDelayMs));
}

// Clicks V++ from another thread at random moments, as the operator's mouse would, and
// times each click to the V++ line's change on the port while the event loop runs; every
// zone runs.
void MeasureClickToPort(SimMachine& machine, QPushButton* vpp) {
  LineWatchPort watch(machine, static_cast<uint16_t>(Sv().Boards.AdcBase + adc::kPortA), VppLine);
  Samples toPort;
  std::atomic<bool> failed = false;
  QEventLoop loop;
  std::thread clicker([&] {
    for (int i = 0; i < kClickToPortRepeats && !failed; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(37 + 11 * (i % 7)));  // anywhere in the cycle
      const int64_t before = watch.changedNs.load();
      const int64_t posted = bench::MonotonicNs();
      QMetaObject::invokeMethod(vpp, &QPushButton::click, Qt::QueuedConnection);
      while (watch.changedNs.load() == before && !failed) {
        if (bench::MonotonicNs() - posted > 30'000'000'000) failed = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      toPort.add((watch.changedNs.load() - posted) / kNsPerMs);
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  clicker.join();
  if (failed) qFatal("a V++ click did not reach the port");
  AddValue(QStringLiteral("V++ click to its line on the port, all zones running: median / p99 / max (n=%1)").arg(toPort.size()),
           QStringLiteral("%1 / %2 / %3 ms").arg(Number(toPort.median(), 2), Number(toPort.quantile(0.99), 1), Number(toPort.max(), 1)));
}

// Sets zone 1's supplies slow to settle (0 for their normal time), holding the machine that
// supervision's thread reaches.
void SetZoneOneSettle(SimMachine& machine, uint32_t settleMs) {
  const auto held = machine.hold();
  for (int n = 1; n <= 5; ++n) {
    if (settleMs) machine.plant().setSupplySlow(n, settleMs);
    else machine.plant().clearSupplyFault(n);
  }
}

// The monitoring cycle's wall time on supervision's thread, while the window is measured.
class CycleMeter {
 public:
  CycleMeter() {
    InSupervisionAndWait([this] {
      Sv().Timers.Timer1Timer = [this] {
        const int64_t t0 = bench::MonotonicNs();
        Timer1Timer();
        const std::lock_guard lock(mutex_);
        cycles_.add((bench::MonotonicNs() - t0) / kNsPerMs);
      };
    });
  }
  ~CycleMeter() {
    InSupervisionAndWait([] { Sv().Timers.Timer1Timer = Timer1Timer; });
  }
  CycleMeter(const CycleMeter&) = delete;
  CycleMeter& operator=(const CycleMeter&) = delete;
  Samples cycles() {
    const std::lock_guard lock(mutex_);
    return cycles_;
  }

 private:
  std::mutex mutex_;
  Samples cycles_;
};

// How the window answers while every zone runs (windows closed, then Trends open) and while
// a power-up waits for slow supplies to settle, and a command's time to the ports, with
// supervision on its own thread as in the program; and the cycle's time there meanwhile.
void MeasureWindowResponse(Rig& rig, SimMachine& machine) {
  rig.superviseOnItsOwnThread();
  CycleMeter meter;
  AddResponse(QStringLiteral("all zones running"), RunResponseLoop(kResponseSeconds));
  MeasureClickToPort(machine, rig.mainWindow().findChild<QPushButton*>(QStringLiteral("vppButton")));
  auto* trends = ShowSingleWindow<TrendsWindow>(&rig.mainWindow());
  AddResponse(QStringLiteral("Trends open"), RunResponseLoop(kResponseSeconds));
  trends->close();
  // Zone 1 stopped, then started with supplies that take 3 s to settle: the power-up spends
  // about 15 s in settle waits, the measurement the first of them.
  QPushButton* start = rig.mainWindow().findChild<QPushButton*>(QStringLiteral("Zone1StartStopBtn"));
  start->click();
  if (!WaitUntil([start] { return start->text() == QStringLiteral("Start"); }, 60000)) qFatal("zone 1 did not stop");
  SetZoneOneSettle(machine, kSlowSettleMs);
  AddResponse(QStringLiteral("power-up settle wait"), RunResponseLoop(kResponseSeconds, [start] { start->click(); }));
  if (!WaitUntil([start] { return start->text() == QStringLiteral("Stop"); }, 60000)) qFatal("zone 1 did not start again");
  SetZoneOneSettle(machine, 0);
  CheckNoBoxes(rig, "window response");
  const Samples cycles = meter.cycles();
  AddRow(QStringLiteral("Cycle on supervision's thread, 15 supplies, meanwhile: ratio to %1 ms of pauses").arg(kPauses16Ms),
         cycles.scaled(1 / kPauses16Ms), QString(), 4);
}

// ---- start-up, in a process of its own ---------------------------------------------------

struct StartupRun {
  double startedMs = 0, firstCycleBeginMs = 0, firstCycleEndMs = 0;
};

StartupRun SpawnStartup(const QString& probe, const QString& workDir) {
  QProcess process;
  process.setWorkingDirectory(workDir);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const int64_t spawned = bench::MonotonicNs();
  process.start(probe, {});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) qFatal("%s did not complete", qPrintable(probe));
  StartupRun run;
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 2) continue;
    const double ms = (parts[1].toLongLong() - spawned) / kNsPerMs;
    if (parts[0] == "started") run.startedMs = ms;
    if (parts[0] == "cycle-begin") run.firstCycleBeginMs = ms;
    if (parts[0] == "cycle-end") run.firstCycleEndMs = ms;
    if (parts[0] == "boxes" && parts[1] != "0") qFatal("start-up showed a message box: %s", line.constData());
  }
  return run;
}

void MeasureStartup() {
  const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/oven-bench-startup");
  QTemporaryDir dir;
  bench::WriteSetupFile(dir.path());
  Samples started, firstCycle, wait;
  for (int i = 0; i < kStartupRuns; ++i) {
    const StartupRun run = SpawnStartup(probe, dir.path());
    started.add(run.startedMs);
    firstCycle.add(run.firstCycleEndMs);
    wait.add(run.firstCycleBeginMs - run.startedMs);
  }
  AddRow(QStringLiteral("Process start to start-up done, both windows shown"), started, QStringLiteral("ms"), 1,
         QStringLiteral("< 500 ms"), [](double ms) { return ms < 500; });
  AddRow(QStringLiteral("Process start to first completed cycle"), firstCycle, QStringLiteral("ms"), 1,
         QStringLiteral("start-up + 1000 ms + cycle"));
  AddRow(QStringLiteral("Start-up done to first cycle begun (Timer1's first tick)"), wait, QStringLiteral("ms"), 1);
}

// ---- the guard: from the program's kill to the safe state ----------------------------------

// Busy loops at the ordinary priority, one per core the caller may use, for as long as this
// lives: a machine whose every core is taken.
class BusyCores {
 public:
  BusyCores() {
    for (int i = 0; i < QThread::idealThreadCount(); ++i) {
      const pid_t pid = fork();
      if (pid == 0)
        for (;;) asm volatile("" ::: "memory");  // spins until killed
      if (pid > 0) loops_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : loops_) kill(pid, SIGKILL);
    for (pid_t pid : loops_) waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<pid_t> loops_;
};

// While it lives, the calling thread runs at a real-time priority below the guard's, where
// the system grants it: woken by a write to the outputs, the measurement looks at once, ahead
// of the busy loops, and never ahead of the guard itself.
class PromptWatcher {
 public:
  PromptWatcher() {
    sched_param priority{};
    priority.sched_priority = kGuardRealTimePriority / 2;
    granted_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
  }
  ~PromptWatcher() {
    sched_param ordinary{};
    if (granted_) pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
  }
  bool granted() const { return granted_; }

 private:
  bool granted_ = false;
};

// While it lives, the calling thread, and every process and thread it starts, runs on the
// first two cores it may use: the oven PC has two.
class OnTwoCores {
 public:
  OnTwoCores() {
    CPU_ZERO(&before_);
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    pinned_ = sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~OnTwoCores() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  OnTwoCores(const OnTwoCores&) = delete;
  OnTwoCores& operator=(const OnTwoCores&) = delete;

 private:
  cpu_set_t before_;
  bool pinned_ = false;
};

// How the program's kill to the safe state is run.
struct KillRun {
  bool busy = false;              // every core taken by a busy loop
  bool withholdRealTime = false;  // the guard gets neither locked memory nor its priority
};

// Waits, woken by every write to the watched resource file, until the outputs hold wanted;
// the monotonic time then (0 when they do not within 10 s).
int64_t AwaitOutputsNs(const guarded::GuardedOven& oven, const guarded::Outputs& wanted, int inotifyFd) {
  const int64_t deadline = bench::MonotonicNs() + int64_t(10000 * kNsPerMs);
  while (oven.outputs() != wanted) {
    pollfd changed{inotifyFd, POLLIN, 0};
    if (poll(&changed, 1, int((deadline - bench::MonotonicNs()) / kNsPerMs) + 1) <= 0) return 0;
    char events[4096];
    while (read(inotifyFd, events, sizeof events) > 0) {
    }
  }
  return bench::MonotonicNs();
}

// The tests' stand-in program runs beside oven-guard on a fake board tree (regular files for
// the resource files), is killed with SIGKILL, and the time until the outputs' files hold the
// safe state is taken. The pair of executables is this build's, or an earlier build's for a
// comparison (oven-bench --guard PROGRAM GUARD).
Samples KillToSafeState(const QString& program, const QString& guard, const KillRun& how, int runs, bool* prompt) {
  Samples ms;
  for (int i = 0; i < runs; ++i) {
    guarded::GuardedOven oven;
    if (how.withholdRealTime) guarded::WithholdRealTime(oven.program);
    if (!oven.start(oven.tree.devicesDir(), {}, guard, program)) qFatal("%s did not start", qPrintable(program));
    const guarded::Outputs safe = oven.safe(oven.outputs());
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The input board's file takes the safe state's last write (port A).
    inotify_add_watch(watch, QFile::encodeName(oven.tree.path(guarded::kIn, QStringLiteral("resource%1").arg(sysfs::kBaseBar))),
                      IN_MODIFY);
    int64_t killed = 0;
    int64_t safeAt = 0;
    {
      std::optional<BusyCores> load;
      if (how.busy) load.emplace();
      QThread::msleep(200);  // the loops have the cores; without them, the cores are idle
      const PromptWatcher watcher;
      *prompt = watcher.granted();
      killed = bench::MonotonicNs();
      kill(static_cast<pid_t>(oven.program.processId()), SIGKILL);
      safeAt = AwaitOutputsNs(oven, safe, watch);
    }
    close(watch);
    if (safeAt == 0) qFatal("no safe state within 10 s");
    ms.add((safeAt - killed) / kNsPerMs);
    oven.program.waitForFinished(10000);
    for (int wait = 0; wait < 1000 && !oven.guardEnded(); ++wait) QThread::msleep(10);
  }
  return ms;
}

void MeasureGuard(const QString& program = QStringLiteral(GUARDED_PROGRAM),
                  const QString& guard = QStringLiteral(OVEN_GUARD)) {
  constexpr int kQuietRuns = 20;
  constexpr int kBusyRuns = 40;
  const OnTwoCores twoCores;
  bool prompt = false;
  AddRow(QStringLiteral("Program killed to safe state in place (fake board tree, two cores)"),
         KillToSafeState(program, guard, {}, kQuietRuns, &prompt), QStringLiteral("ms"), 2, QStringLiteral("< 20 ms"),
         [](double ms) { return ms < 20; });
  const auto busyRows = [&](const QString& what, const KillRun& how) {
    const Samples busy = KillToSafeState(program, guard, how, kBusyRuns, &prompt);
    AddRow(what, busy, QStringLiteral("ms"), 2);
    AddValue(what + QStringLiteral(": 95th percentile"), Number(busy.quantile(0.95), 2) + QStringLiteral(" ms"),
             QStringLiteral("<= 5 ms"), busy.quantile(0.95) <= 5 ? QStringLiteral("met") : QStringLiteral("**missed**"));
  };
  const QString cores = QStringLiteral("both cores busy (%1 busy loops)").arg(QThread::idealThreadCount());
  busyRows(QStringLiteral("The same, ") + cores + QStringLiteral(", the guard locked in memory at real-time priority"),
           {true, false});
  busyRows(QStringLiteral("The same, ") + cores + QStringLiteral(", the guard without either"), {true, true});
  if (!prompt)
    AddValue(QStringLiteral("(the measurement could not take a real-time priority: each figure includes its own wake-up)"),
             QString());
}

// ---- the fleet: many ovens through one broker ---------------------------------------------

constexpr int kFleetSeconds = 30;  // measured, per fleet size
constexpr int kFleetReadyMs = 120000;

// Another process's CPU time so far (user and system, in seconds) and resident memory (KiB).
struct ProcessUse {
  double cpuS = 0;
  long residentKiB = 0;
};
ProcessUse UseOf(qint64 pid) {
  ProcessUse use;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (stat.open(QIODevice::ReadOnly)) {
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');  // from field 3 on
    if (fields.size() > 12) use.cpuS = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
  }
  use.residentKiB = FirstLineOf(QStringLiteral("/proc/%1/status").arg(pid), QStringLiteral("VmRSS")).section(QLatin1Char(' '), 0, 0).toLong();
  return use;
}

// A broker of its own on a loopback port, and the simulated ovens in a process of their own.
struct FleetRig {
  QTemporaryDir dir;
  QProcess broker, ovens;
  int port = FreeLoopbackPort();
  int64_t sent = 0;  // as the ovens' process last said

  bool start(int count) {
    rlimit files{};  // a socket per oven, in the broker and in the ovens' process
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
    }
    QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!conf.open(QIODevice::WriteOnly)) return false;
    conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nlog_type error\n").arg(port).toUtf8());
    conf.close();
    broker.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf.fileName()});
    if (!broker.waitForStarted() || !WaitUntil([&] { return LoopbackPortAccepts(port); }, 5000)) return false;
    ovens.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fleet-ovens"), QString::number(count), QString::number(port)});
    return WaitUntil([&] { return ovens.canReadLine() && ovens.readLine() == "ready\n"; }, kFleetReadyMs);
  }
  int64_t sentSoFar() {
    while (ovens.canReadLine()) {
      const QByteArray line = ovens.readLine().trimmed();
      if (line.startsWith("sent ")) sent = line.mid(5).toLongLong();
    }
    return sent;
  }
  ~FleetRig() {
    for (QProcess* p : {&ovens, &broker}) {
      p->kill();
      p->waitForFinished();
    }
  }
};

int RendersOf(const FleetWindow& fleet) {
  int renders = 0;
  for (const auto& [id, oven] : fleet.model().ovens()) renders += fleet.tile(id)->renders();
  return renders;
}

// count simulated ovens publish at the real rate through one mosquitto on loopback; the fleet
// window starts on their retained messages and then follows them for kFleetSeconds: its event
// loop's longest stall per second, the wait of an event posted from another thread (as a
// window manager's ping waits), and the CPU and memory of the fleet, the broker and the ovens.
void MeasureFleet(int count) {
  FleetRig rig;
  if (!QFile::exists(QStringLiteral("/usr/sbin/mosquitto")) || !rig.start(count)) qFatal("the broker or the %d ovens did not start", count);
  const QString label = QStringLiteral("%1 ovens").arg(count);
  MqttConfig config;
  config.host = QStringLiteral("127.0.0.1");
  config.port = rig.port;
  const int64_t t0 = bench::MonotonicNs();
  FleetWindow fleet(config);
  fleet.show();
  const std::size_t shown = std::min<std::size_t>(std::size_t(count), FleetModel::kOvenLimit);
  if (!WaitUntil([&] { return fleet.model().ovens().size() == shown; }, kFleetReadyMs)) qFatal("the fleet did not show the %d ovens", count);
  AddValue(QStringLiteral("%1: fleet start to its %2 tiles shown (retained states)").arg(label).arg(shown),
           Number((bench::MonotonicNs() - t0) / kNsPerMs, 0) + QStringLiteral(" ms"));
  Rig::Settle();

  const ProcessUse broker0 = UseOf(rig.broker.processId()), ovens0 = UseOf(rig.ovens.processId());
  const int64_t cpu0 = bench::ProcessCpuNs(), wall0 = bench::MonotonicNs(), sent0 = rig.sentSoFar();
  const int renders0 = RendersOf(fleet);
  const ResponseFigures response = RunResponseLoop(kFleetSeconds);
  const double wallS = double(bench::MonotonicNs() - wall0) / 1e9;
  const ProcessUse broker1 = UseOf(rig.broker.processId()), ovens1 = UseOf(rig.ovens.processId());
  AddResponse(label, response);
  AddValue(QStringLiteral("%1: messages published per second / tiles rendered per second").arg(label),
           QStringLiteral("%1 / %2").arg(Number(double(rig.sentSoFar() - sent0) / wallS, 0), Number(double(RendersOf(fleet) - renders0) / wallS, 0)));
  const auto percent = [&](double cpuS) { return Number(100 * cpuS / wallS, 1) + QStringLiteral(" %"); };
  AddValue(QStringLiteral("%1: CPU of the fleet / the broker / the ovens' process (one core = 100 %)").arg(label),
           QStringLiteral("%1 / %2 / %3").arg(percent(double(bench::ProcessCpuNs() - cpu0) / 1e9), percent(broker1.cpuS - broker0.cpuS),
                                              percent(ovens1.cpuS - ovens0.cpuS)));
  AddValue(QStringLiteral("%1: resident memory of the fleet / the broker / the ovens' process").arg(label),
           QStringLiteral("%1 / %2 / %3 MiB").arg(Number(ResidentKiB() / 1024.0, 1), Number(broker1.residentKiB / 1024.0, 1), Number(ovens1.residentKiB / 1024.0, 1)));
  AddValue(QStringLiteral("%1: messages refused by the fleet").arg(label), RefusedText(fleet.model().refused()));
}

// For profiling (perf, valgrind --tool=callgrind, heaptrack): only cycles, heap and
// resident memory printed every 100 cycles; advanceMs of virtual time between cycles, or
// the steady clock when advanceMs is 0.
[[noreturn]] void ProfileCycles(int count, uint32_t advanceMs) {
  Rig rig(SimConfig{});
  rig.startAllZones();
  if (advanceMs != 0) rig.useVirtualClock();
  for (int i = 1; i <= count; ++i) {
    rig.virtualClock().Advance(advanceMs);
    Rig::Cycle();
    Rig::Settle();
    if (i % 100 == 0) std::printf("cycle %d: heap %ld bytes, resident %ld KiB\n", i, HeapInUseBytes(), ResidentKiB());
  }
  CheckNoBoxes(rig, "profile");
  // No teardown: a heap profiler then lists everything still live after the cycles.
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 4 && QByteArray(argv[1]) == "--fleet-ovens") {
    bench::RunFleetLoad(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
    return 0;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  bench::DropQtWarnings();
  OvenApplication app(argc, argv);
  if (argc >= 2 && QByteArray(argv[1]) == "--guard") {  // this figure alone
    if (argc >= 4) MeasureGuard(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    else MeasureGuard();
    PrintTable();
    return 0;
  }
  if (argc >= 3 && QByteArray(argv[1]) == "--profile-cycles")
    ProfileCycles(QByteArray(argv[2]).toInt(), argc > 3 ? QByteArray(argv[3]).toUInt() : 1000);
  if (argc >= 2 && QByteArray(argv[1]) == "--history-publishing") {  // these figures alone
    Rig rig(SimConfig{});
    rig.startAllZones();
    MeasureHistoryAndPublishing(rig);
    PrintTable();
    return 0;
  }
  std::printf("Machine: %d cores (nproc), %s; load average at start %s\n\n", QThread::idealThreadCount(),
              qPrintable(FirstLineOf(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"))),
              qPrintable(LoadAverage()));
  std::fflush(stdout);
  if (argc >= 2 && QByteArray(argv[1]) == "--fleet") {  // the fleet's figures alone: 100 and 1000 ovens, or the counts given
    for (int i = 2; i < argc; ++i) MeasureFleet(QByteArray(argv[i]).toInt());
    if (argc == 2)
      for (int count : {100, 1000}) MeasureFleet(count);
    PrintTable();
    std::printf("\nLoad average at end %s\n", qPrintable(LoadAverage()));
    return 0;
  }
  if (argc >= 2 && QByteArray(argv[1]) == "--window") {  // the window's answers alone, about a minute
    Rig rig(SimConfig{});
    rig.startAllZones();
    MeasureWindowResponse(rig, rig.machine());
    PrintTable();
    return 0;
  }
  {
    Rig rig(SimConfig{});
    MeasurePanelCalls(rig);  // before the zones run: a running zone's set points are not taken
    rig.startAllZones();
    MeasureMemory(rig);
    MeasureCycles(rig, QStringLiteral("15 supplies"), kPauses16Ms);
    MeasureOverheadSplit(QStringLiteral("15 supplies"));
    MeasureBarePause();
    MeasureResourcePorts(rig);
    MeasureIdle(rig);
    MeasureLogTick(rig);
    MeasureViews(rig, &rig.mainWindow());
    MeasureHistoryAndPublishing(rig);  // closes the history file: the week below is memory only
    MeasureWeekMemory(rig, &rig.mainWindow());
    MeasureRedraw(&rig.mainWindow());
  }
  {
    Rig rig(SimConfig{});  // supervision on its own thread from here on
    rig.startAllZones();
    MeasureWindowResponse(rig, rig.machine());
  }
  {
    SimConfig eightChannels;
    eightChannels.outputChannels = 8;
    Rig rig(eightChannels);
    rig.startAllZones();
    MeasureCycles(rig, QStringLiteral("9 supplies"), kPauses8Ms);
    MeasureOverheadSplit(QStringLiteral("9 supplies"));
  }
  MeasureStartup();
  MeasureGuard();
  PrintTable();
  std::printf("\nLoad average at end %s\n", qPrintable(LoadAverage()));
  return 0;
}
