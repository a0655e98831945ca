// The system test's operator: a Qt generic plugin that the test loads into the installed
// oven-controller (QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=ovensystestdriver:<script>), so the
// unchanged program is driven through its own widgets as an operator drives it, without a
// display. It uses nothing of the program but the object names of its controls, and prints
// one line per step on standard error:
//   SYSTEST-STEP <step> | <what the window shows>
//
// Scripts:
//   first    wait for the main window; start zone 1; wait until zone 1 shows "tripped" (the
//            test injects the fault from outside); set the oven to 100 degrees and turn it on
//   restart  wait for the main window; start zone 1
// Each ends with "SYSTEST-STEP driven"; the program then runs on until it is ended from outside.
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QGenericPlugin>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

namespace {

constexpr int kPollMs = 100;
constexpr int kWindowWaitMs = 120'000;
constexpr int kTripWaitMs = 120'000;
constexpr int kPowerUpWaitMs = 120'000;
constexpr int kCommandWaitMs = 30'000;  // a command waits at most for the cycle in progress

void Step(const QString& step, const QString& shown = {}) {
  std::fprintf(stderr, "SYSTEST-STEP %s | %s\n", qUtf8Printable(step), qUtf8Printable(shown));
  std::fflush(stderr);
}

QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("Form1") && w->isVisible()) return w;
  return nullptr;
}

template <typename W>
W* Control(const char* name) {
  QWidget* window = MainWindow();
  return window ? window->findChild<W*>(QString::fromLatin1(name)) : nullptr;
}

QString Text(const char* name) {
  if (auto* button = Control<QAbstractButton>(name)) return button->text();
  if (auto* label = Control<QLabel>(name)) return label->text();
  if (auto* edit = Control<QLineEdit>(name)) return edit->text();
  return QStringLiteral("(no %1)").arg(QLatin1String(name));
}

QString ZoneOne() {
  return QStringLiteral("Zone1StartStopBtn reads \"%1\", zone 1 %2")
      .arg(Text("Zone1StartStopBtn"), Text("zone1StateLabel"));
}

class Driver : public QObject {
 public:
  explicit Driver(const QString& script) : script_(script) {
    WaitFor(kWindowWaitMs, [] { return MainWindow() != nullptr; }, [this](bool shown) {
      if (!shown) return Step(QStringLiteral("no-window"), QStringLiteral("no main window appeared"));
      Step(QStringLiteral("started"), MainWindow()->windowTitle());
      Later([this] { StartZoneOne(); });
    });
  }

 private:
  // Runs then(true) once ready() holds, polling; then(false) when the time runs out.
  void WaitFor(int ms, std::function<bool()> ready, std::function<void(bool)> then) {
    const QDeadlineTimer deadline(ms);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [=, this] {
      if (ready()) return then(true);
      if (deadline.hasExpired()) return then(false);
      QTimer::singleShot(kPollMs, this, *poll);
    };
    QTimer::singleShot(0, this, *poll);
  }
  void Later(std::function<void()> action) { QTimer::singleShot(kPollMs, this, std::move(action)); }

  void Click(const char* name) {
    if (auto* button = Control<QAbstractButton>(name)) button->click();
  }

  // The power-up runs from the click as it does for the operator; the step is reported once
  // the window shows the zone running (or when the time is up, with what it shows then).
  void StartZoneOne() {
    Click("Zone1StartStopBtn");
    WaitFor(kPowerUpWaitMs, [] { return Text("zone1StateLabel") == QLatin1String("running"); }, [this](bool) {
      Step(QStringLiteral("zone1-up"), ZoneOne());
      if (script_ == QLatin1String("first"))
        Later([this] { WaitForTrip(); });
      else
        Step(QStringLiteral("driven"));
    });
  }

  void WaitForTrip() {
    Step(QStringLiteral("waiting-for-trip"), ZoneOne());
    WaitFor(kTripWaitMs, [] { return Text("zone1StateLabel") == QLatin1String("tripped"); }, [this](bool tripped) {
      Step(tripped ? QStringLiteral("zone1-tripped") : QStringLiteral("zone1-not-tripped"), ZoneOne());
      Later([this] { TemperatureOn(); });
    });
  }

  // The click's command is carried out by supervision on its own thread; the step is reported
  // once the window shows its effect (or when the time is up, with what it shows then).
  void TemperatureOn() {
    if (auto* edit = Control<QLineEdit>("SetTempEdit")) edit->setText(QStringLiteral("100"));
    Click("TempOnOffBtn");
    WaitFor(kCommandWaitMs, [] { return Text("TempOnOffBtn") == QLatin1String("Off"); }, [this](bool) {
      Step(QStringLiteral("temp-on"), QStringLiteral("SetTempEdit \"%1\", TempOnOffBtn reads \"%2\"")
                                          .arg(Text("SetTempEdit"), Text("TempOnOffBtn")));
      Step(QStringLiteral("driven"));
    });
  }

  QString script_;
};

}  // namespace

class SystestDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "oven-systest-driver.json")

 public:
  QObject* create(const QString& key, const QString& script) override {
    if (key.compare(QLatin1String("ovensystestdriver"), Qt::CaseInsensitive) != 0) return nullptr;
    return new Driver(script.isEmpty() ? QStringLiteral("first") : script);
  }
};

#include "SystestDriver.moc"
