// Supervision on its own thread, in real time, as the program runs it: a window that handles
// no event for 10 s does not hold up a trip, its switch-off check or its alarm; the window follows once it runs again; commands
// cross to supervision during a power-up's settle wait; the close's "Switch off and close"
// runs in supervision and closes the window afterwards; a disk that takes seconds to save the
// settings holds up no monitoring cycle.
#include "app/StatusView.h"
#include "dialogs/LogSettingsDialog.h"
#include "harness/Harness.h"
#include "io/PortIo.h"
#include "journal/Journal.h"
#include "platform/Files.h"
#include "setup/SetupFile.h"
#include "setup/SetupRecord.h"
#include "ui/MainControls.h"
#include "zones/Zones.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {
constexpr int kSequenceTimeoutMs = 30000;
// Several monitoring cycles: a trip comes in the first cycle after the drift, a second later.
constexpr qint64 kTripWithinMs = 5000;

bool Journalled(EventKind kind, int zone, const QString& detailsPart = {}) {
  const auto recent = RecentEvents();
  return std::ranges::any_of(recent, [&](const JournalLine& line) {
    return line.event == EventName(kind) && line.zone == zone && line.details.contains(detailsPart);
  });
}

using Clock = std::chrono::steady_clock;

// In front of the simulated machine: passes every access through and finds the longest time
// in which supervision's thread reached no port at all.
class PortSilence final : public PortBackend {
 public:
  explicit PortSilence(PortBackend& inner) : inner_(inner) {}
  uint8_t InB(uint16_t port) override { return Note(inner_.InB(port)); }
  void OutB(uint16_t port, uint8_t value) override { Note(0), inner_.OutB(port, value); }
  uint16_t InW(uint16_t port) override { return Note(inner_.InW(port)); }
  void OutW(uint16_t port, uint16_t value) override { Note(0), inner_.OutW(port, value); }
  // Starts measuring afresh.
  void restart() {
    const std::lock_guard lock(mutex_);
    last_.reset();
    longest_ = {};
  }
  qint64 longestMs() const {
    const std::lock_guard lock(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_).count();
  }

 private:
  template <typename T>
  T Note(T value) {
    const std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (last_) longest_ = std::max(longest_, now - *last_);
    last_ = now;
    return value;
  }
  PortBackend& inner_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> last_;
  Clock::duration longest_{};
};

// The program on the simulated oven, supervised on its own thread in real time: zone 1's five
// supplies at 3 V +/- 0.1 V in step 1 (the plant's settle time 0.3 s), the other zones' supplies disabled.
struct ThreadedOven {
  OvenHarness h;

  // beforeStart: runs before the program starts (to put something in front of the ports);
  // write, append: how the record writer reaches the disk.
  explicit ThreadedOven(uint32_t stepDelayMs = 1000, const std::function<void(OvenHarness&)>& beforeStart = {},
                        RecordWriter::Write write = {}, RecordWriter::Appender append = {}) {
    TSetupRecord written;
    h.writeSetup([&](TSetupRecord& r) {
      for (int n = 1; n <= kPsCount; ++n) {
        r.MaxVoltsTenths[n] = 100;
        r.SetVolts[n] = 3.0;
        r.Tolerance[n] = 0.1;
        r.PsEnabled[n] = n <= 5 ? 1 : 0;
      }
      r.PowerDelayMs = stepDelayMs;
      written = r;
    });
    // The plant's ratings from the file, not from the program's record, which supervision owns.
    h.sim().plant().setRatingSource([written](int ps) {
      return SupplyRating{written.MaxVoltsTenths[ps], written.MinVolts[ps], written.MaxAmps[ps], written.AmpsRange[ps]};
    });
    SetClock(nullptr);
    if (beforeStart) beforeStart(h);
    started = h.start();
    if (started) h.superviseOnItsOwnThread(std::move(write), std::move(append));
  }

  void click(const QString& button) { h.control<QPushButton>(button)->click(); }

  // Every output of zone 1 set to 0 V: its supplies read at most 0.5 V at the plant, a
  // drifting one at most that beside its drift.
  bool zoneOneOff(int driftingPs = 0, double drift = 0.0) {
    const auto held = h.sim().hold();
    for (int ps = 1; ps <= 5; ++ps)
      if (h.sim().plant().supplyVolts(ps) - (ps == driftingPs ? drift : 0.0) > 0.5) return false;
    return true;
  }

  bool started = false;
};
}  // namespace

class SupervisionThreadTest : public QObject {
  Q_OBJECT

 private slots:
  void tripsWhileTheWindowIsBlocked() {
    ThreadedOven oven;
    QVERIFY(oven.started);
    oven.click(QStringLiteral("Zone1StartStopBtn"));
    QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().zones[1].state == ZoneState::Running, kSequenceTimeoutMs);
    const std::size_t boxesBefore = oven.h.boxes().size();
    constexpr int kDrifting = 3;
    constexpr double kDrift = 1.5;
    {
      const auto held = oven.h.sim().hold();
      oven.h.sim().plant().setSupplyDrift(kDrifting, kDrift);
    }
    // The window's thread handles no event for 10 s, as a hung display would hold it.
    QElapsedTimer blocked;
    blocked.start();
    qint64 offAfterMs = -1;
    while (blocked.elapsed() < 10000) {
      if (offAfterMs < 0 && oven.zoneOneOff(kDrifting, kDrift)) offAfterMs = blocked.elapsed();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QVERIFY2(offAfterMs >= 0, "zone 1 was not switched off while the window was blocked");
    QVERIFY2(offAfterMs <= kTripWithinMs, qPrintable(QStringLiteral("switched off after %1 ms").arg(offAfterMs)));
    QVERIFY(Journalled(EventKind::ZoneTripped, 1, QStringLiteral("PS 3 read 4.50 V")));
    // The drift stays at 0 V set: the switch-off is not confirmed, and the alarm says so.
    QVERIFY(Journalled(EventKind::SwitchOffNotConfirmed, 1));
    {
      const auto held = oven.h.sim().hold();
      QVERIFY(oven.h.sim().plant().alarmActive());
    }
    QCOMPARE(oven.h.boxes().size(), boxesBefore);  // nothing shown yet: the window is blocked
    // Once the window runs again it shows it all.
    QTRY_COMPARE(ShownStatus().zones[1].state, ZoneState::Tripped);
    QTRY_VERIFY(oven.h.boxes().size() > boxesBefore);
  }

  // Commands from the window while zone 1 powers up or down, with supervision on its own
  // thread (and so under ThreadSanitizer): each is carried out or refused with its reply, the
  // window shows the sequence as it goes, and the zone ends where it should. A settle wait
  // and a pause take supervision's own events: V++ reaches the port before the power-up ends.
  void commandsDuringASequence_data() {
    QTest::addColumn<bool>("powerDown");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("endsIn");  // ZoneState of zone 1 once the sequence is over
    const int running = static_cast<int>(ZoneState::Running);
    const int stopped = static_cast<int>(ZoneState::Stopped);
    QTest::newRow("V++ during a power-up") << false << "vpp" << running;
    QTest::newRow("another zone's Start during a power-up") << false << "start zone 2" << running;
    QTest::newRow("the zone's Reset during its power-up") << false << "reset" << stopped;
    QTest::newRow("temperature control On during a power-down") << true << "temperature" << stopped;
    QTest::newRow("another zone's Start during a power-down") << true << "start zone 2" << stopped;
  }
  void commandsDuringASequence() {
    QFETCH(bool, powerDown);
    QFETCH(QString, action);
    QFETCH(int, endsIn);
    ThreadedOven oven(2000);
    QVERIFY(oven.started);
    {
      const auto held = oven.h.sim().hold();
      oven.h.sim().plant().setSupplySlow(1, 1500);
    }
    oven.click(QStringLiteral("Zone1StartStopBtn"));
    ZoneState sequence = ZoneState::PoweringUp;
    if (powerDown) {
      QTRY_COMPARE_WITH_TIMEOUT(ShownStatus().zones[1].state, ZoneState::Running, kSequenceTimeoutMs);
      oven.click(QStringLiteral("Zone1StartStopBtn"));
      sequence = ZoneState::PoweringDown;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ShownStatus().zones[1].state, sequence, kSequenceTimeoutMs);
    if (action == QLatin1String("vpp")) {
      oven.click(QStringLiteral("vppButton"));
      QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().vppOn, kSequenceTimeoutMs);
      QCOMPARE(ShownStatus().zones[1].state, sequence);
      const auto held = oven.h.sim().hold();
      QVERIFY(oven.h.sim().plant().vppOn());
    } else if (action == QLatin1String("start zone 2")) {
      oven.click(QStringLiteral("Zone2StartStopBtn"));
      const QString refusal = QStringLiteral("Zone 1 is %1; start Zone 2 when it has finished")
                                  .arg(powerDown ? QStringLiteral("powering down") : QStringLiteral("powering up"));
      QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(oven.h.boxes(), [&](const MessageBoxRecord& b) { return b.text == refusal; }),
                               kSequenceTimeoutMs);
    } else if (action == QLatin1String("reset")) {
      oven.click(QStringLiteral("Zone1ResetBtn"));
    } else if (action == QLatin1String("temperature")) {
      oven.h.control<QLineEdit>(QStringLiteral("SetTempEdit"))->setText(QStringLiteral("45"));
      oven.click(QStringLiteral("TempOnOffBtn"));
      QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().tempControlOn, kSequenceTimeoutMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(ShownStatus().zones[1].state), endsIn, kSequenceTimeoutMs);
    QCOMPARE(ShownStatus().zones[2].state, ZoneState::Stopped);
    // A reset shows the zone stopped at once; the slow supply takes its time to fall.
    if (endsIn == static_cast<int>(ZoneState::Stopped)) QTRY_VERIFY_WITH_TIMEOUT(oven.zoneOneOff(), kSequenceTimeoutMs);
  }

  // Every save of the settings (a zone's start, temperature control on) and every append of
  // the data log takes 3 s on this disk: supervision goes on reaching the ports every monitoring
  // cycle meanwhile, the saves come in the order asked with the newest winning, the file ends
  // with the last settings, and the data log's lines arrive.
  void slowDiskHoldsNoCycle() {
    std::atomic<int> writes{0};
    std::atomic<int> appends{0};
    std::optional<PortSilence> silence;
    ThreadedOven oven(
        300, [&silence](OvenHarness& h) {
          silence.emplace(h.sim());
          SetPortBackend(&*silence);
        },
        [&writes](const QString& path, const std::vector<uint8_t>& record) {
          std::this_thread::sleep_for(std::chrono::seconds(3));
          files::WriteRecord(path, record);
          ++writes;
        },
        [&appends](const QString& path, const std::vector<std::string>& pieces) {
          std::this_thread::sleep_for(std::chrono::seconds(3));
          files::AppendPieces(path, pieces);
          ++appends;
        });
    QVERIFY(oven.started);
    silence->restart();
    oven.click(QStringLiteral("Zone1StartStopBtn"));
    QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().zones[1].state == ZoneState::Running, kSequenceTimeoutMs);
    oven.h.control<QLineEdit>(QStringLiteral("SetTempEdit"))->setText(QStringLiteral("45"));
    oven.click(QStringLiteral("TempOnOffBtn"));
    QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().tempControlOn, kSequenceTimeoutMs);
    OvenHarness::whenModalShown([](QWidget*) {
      logForm->fNameEdit->setText(QStringLiteral("run.csv"));
      QTest::mouseClick(logForm->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    });
    Controls.settings2->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().logging, kSequenceTimeoutMs);
    QTest::qWait(2500);  // cycles while the second save and the log's first lines are on the disk
    // A cycle a second; without the writer each save would leave the ports alone for 3 s.
    QVERIFY2(silence->longestMs() < 1300, qPrintable(QStringLiteral("no port reached for %1 ms").arg(silence->longestMs())));
    QTRY_VERIFY_WITH_TIMEOUT(writes.load() >= 3, 20000);
    // The start's save, temperature control's and logging's log setup, none lost or repeated.
    QVERIFY(writes.load() <= 3);
    const TSetupRecord saved = DecodeSetup(files::ReadRecordReadOnly(SetupFileForSave(), TSetupRecord::kSize));
    QCOMPARE(saved.SetTemp, 45);
    QTRY_VERIFY_WITH_TIMEOUT(appends.load() == 1, 20000);  // the lines of logging's start
    QVERIFY(oven.h.boxes().empty());
  }

  // "Switch off and close" powers the zone down in supervision, then the window closes with
  // what was switched off in the journal.
  void switchOffAndCloseAcrossTheThreads() {
    ThreadedOven oven;
    QVERIFY(oven.started);
    oven.click(QStringLiteral("Zone1StartStopBtn"));
    QTRY_VERIFY_WITH_TIMEOUT(ShownStatus().zones[1].state == ZoneState::Running, kSequenceTimeoutMs);
    oven.h.answerQuestions(Answer::Third);
    QVERIFY(!oven.h.close());
    QCOMPARE(oven.h.questions().size(), std::size_t{1});
    QTRY_VERIFY_WITH_TIMEOUT(Journalled(EventKind::ProgramClosed, 0, QStringLiteral("Zone 1 powered down")),
                             kSequenceTimeoutMs);
    QVERIFY(Journalled(EventKind::ZoneStopped, 1, QStringLiteral("by switch off and close")));
    QVERIFY(oven.zoneOneOff());
    QCOMPARE(oven.h.questions().size(), std::size_t{1});  // nothing left on: the close asked once
  }
};

QTEST_MAIN(SupervisionThreadTest)
#include "test_supervision_thread.moc"
