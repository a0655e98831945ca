#pragma once
// A scenario: the simulator window's faults scheduled at times of a run, for rehearsals and
// training, kept in a plain-text file (scenarios/ beside profiles/):
//
//   [fault]
//   at = 30min            ; into the run (the run's elapsed time): d, h, min, s as a profile's
//   drift = PS1 +2.5      ; PS1's output 2.5 V away from its set point
//   [fault]
//   at = 1h 30min
//   clear = PS1           ; the supply's faults end (the window's "Clear")
//
// Each [fault] has its time and one fault: drift = PSn volts, stuck = PSn volts (the output stays
// there), clear = PSn, oven_fault = on|off (the oven's fault line), output_board = dead|alive.
// Volts are written with at most two decimals, as the window takes them.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

inline const QString kScenariosFolder = QStringLiteral("scenarios");
inline constexpr qint64 kScenarioFileLimit = 64 * 1024;
inline constexpr int kMaxScenarioFaults = 1000;
// How often the simulator looks at the run's clock, in the program's time.
inline constexpr int kScenarioPollMs = 500;
// The volts the window's fault value takes, either way.
inline constexpr double kMaxFaultVolts = 100000;

enum class ScenarioFaultKind { Drift, Stuck, Clear, OvenFault, OutputBoard };

struct ScenarioFault {
  ScenarioFaultKind kind = ScenarioFaultKind::Clear;
  int ps = 0;         // Drift, Stuck, Clear: 1..15
  double volts = 0;   // Drift: the offset; Stuck: the output
  bool on = false;    // OvenFault: the line high; OutputBoard: the board dead
  bool operator==(const ScenarioFault&) const = default;
};

struct ScenarioEntry {
  std::chrono::seconds at{0};  // the run's elapsed time
  ScenarioFault fault;
  int line = 0;  // of its [fault] header
  bool operator==(const ScenarioEntry&) const = default;
};

struct Scenario {
  std::vector<ScenarioEntry> entries;  // by time; faults of one time in the file's order
};

struct ScenarioRead {
  std::optional<Scenario> scenario;  // none: refused
  QString problem;                   // "scenarios/x.ini not understood: line 7: ..."
  int line = 0;                      // the line refused, 0 when the whole file is
};
// what names the file in a problem.
ScenarioRead ParseScenario(const QByteArray& text, const QString& what);
// An ordinary file of at most kScenarioFileLimit bytes.
ScenarioRead ReadScenarioFile(const QString& path);

// "30 min: PS1 drifts +2.5 V", "1 h 30 min: the oven fault line goes high".
QString DescribeScenarioEntry(const ScenarioEntry& entry);

// Fires a scenario's faults as the run's clock passes their times, each once. The run's
// elapsed time comes from elapsedMs (none while no run is in progress: nothing fires);
// a run resumed past several times fires them all, in order, on the next poll.
class ScenarioPlayer {
 public:
  using ElapsedSource = std::function<std::optional<int64_t>()>;
  using Apply = std::function<void(const ScenarioEntry&)>;
  ScenarioPlayer(Scenario scenario, ElapsedSource elapsedMs, Apply apply);

  // Fires what is due now; returns how many fired.
  int poll();
  bool finished() const { return next_ >= scenario_.entries.size(); }

 private:
  Scenario scenario_;
  ElapsedSource elapsedMs_;
  Apply apply_;
  std::size_t next_ = 0;
};
