/*
 * Reads a scenario's text into a list of faults ordered by time and fires them as a run's clock
 * passes those times. The reading helpers refuse bad input by throwing a line and a message, and
 * ParseScenario turns that into a result without a scenario, so one bad setting refuses the whole
 * text. ScenarioPlayer walks the list with a single index that only moves forward, which works
 * because ReadScenarioText has sorted the entries.
 */
#include "sim/Scenario.h"

#include "platform/IndexedArray.h"
#include "platform/KeyValueText.h"
#include "platform/SmallFile.h"
#include "runs/Profile.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using std::chrono::seconds;

namespace {
struct ScenarioRefusal {
  int line;
  QString text;
};
[[noreturn]] void RefuseScenario(int line, const QString& text) { throw ScenarioRefusal{line, text}; }

// Text that does not match leaves ps at 0, so the one range check refuses it together with PS0 and
// numbers above kPsCount. A leading zero is taken: PS03 is supply 3.
int FaultSupply(const QString& text, int line) {
  static const QRegularExpression form(QStringLiteral("^PS(\\d{1,2})$"));
  const QRegularExpressionMatch m = form.match(text);
  const int ps = m.hasMatch() ? m.captured(1).toInt() : 0;
  if (ps < 1 || ps > kPsCount) RefuseScenario(line, QStringLiteral("a supply is PS1 to PS%1").arg(kPsCount));
  return ps;
}

double FaultVolts(const QString& text, int line) {
  static const QRegularExpression form(QStringLiteral("^[+-]?\\d{1,6}(?:\\.\\d{1,2})?$"));
  if (!form.match(text).hasMatch())
    RefuseScenario(line, QStringLiteral("volts are a number with at most two decimals: +2.5, 12.0"));
  const double volts = text.toDouble();
  if (std::abs(volts) > kMaxFaultVolts) RefuseScenario(line, QStringLiteral("volts are at most %1 either way").arg(kMaxFaultVolts));
  return volts;
}

// "PS3 +2.5" (withVolts) or "PS3".
ScenarioFault ScenarioSupplyFault(ScenarioFaultKind kind, const QString& value, int line, bool withVolts) {
  // Runs of blanks count as one separator and empty parts are dropped, so an empty value gives no
  // words and fails the count below.
  const QStringList words = value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (words.size() != (withVolts ? 2 : 1))
    RefuseScenario(line, withVolts ? QStringLiteral("reads <supply> <volts>: PS3 +2.5") : QStringLiteral("reads <supply>: PS3"));
  ScenarioFault fault;
  fault.kind = kind;
  fault.ps = FaultSupply(words[0], line);
  if (withVolts) fault.volts = FaultVolts(words[1], line);
  return fault;
}

// The on word sets fault.on and the off word leaves it false, so for the output board "dead" is
// on. The words are compared with case: "On" is refused.
ScenarioFault ScenarioLineFault(ScenarioFaultKind kind, const QString& value, int line, const char* onWord, const char* offWord) {
  ScenarioFault fault;
  fault.kind = kind;
  if (value == QLatin1String(onWord)) fault.on = true;
  else if (value != QLatin1String(offWord)) RefuseScenario(line, QStringLiteral("is %1 or %2").arg(QLatin1String(onWord), QLatin1String(offWord)));
  return fault;
}

// The fault a setting names; none for a key that is not a fault's.
std::optional<ScenarioFault> FaultOf(const KeyValueSetting& s) {
  using K = ScenarioFaultKind;
  if (s.key == QLatin1String("drift")) return ScenarioSupplyFault(K::Drift, s.value, s.line, true);
  if (s.key == QLatin1String("stuck")) return ScenarioSupplyFault(K::Stuck, s.value, s.line, true);
  if (s.key == QLatin1String("clear")) return ScenarioSupplyFault(K::Clear, s.value, s.line, false);
  if (s.key == QLatin1String("oven_fault")) return ScenarioLineFault(K::OvenFault, s.value, s.line, "on", "off");
  if (s.key == QLatin1String("output_board")) return ScenarioLineFault(K::OutputBoard, s.value, s.line, "dead", "alive");
  return std::nullopt;
}

seconds FaultTime(const KeyValueSetting& s) {
  const std::optional<seconds> at = ReadDuration(s.value);
  if (!at) RefuseScenario(s.line, kDurationForm);
  // A time of exactly kMaxSoak is still accepted.
  if (*at > kMaxSoak)
    RefuseScenario(s.line, QStringLiteral("a fault comes at most %1 days into the run").arg(std::chrono::duration_cast<std::chrono::hours>(kMaxSoak).count() / 24));
  return *at;
}

// Takes the settings of one section, with "at" and the fault in either order. A repeated or
// unknown setting is refused at its own line; a missing one has no line, so the header's is given.
ScenarioEntry ReadFault(const KeyValueSection& header, const std::vector<const KeyValueSetting*>& settings) {
  ScenarioEntry entry;
  entry.line = header.line;
  bool timed = false, faulted = false;
  for (const KeyValueSetting* s : settings) {
    if (s->key == QLatin1String("at")) {
      if (timed) RefuseScenario(s->line, QStringLiteral("a second \"at\" in this [fault]"));
      entry.at = FaultTime(*s);
      timed = true;
      continue;
    }
    // The value is read before the check for a second fault, so a second fault with a bad value is
    // refused for its value.
    const std::optional<ScenarioFault> fault = FaultOf(*s);
    if (!fault) RefuseScenario(s->line, QStringLiteral("unknown setting \"%1\" in [fault]").arg(ShortQuote(s->key)));
    if (faulted) RefuseScenario(s->line, QStringLiteral("a [fault] is one fault; start another with [fault]"));
    entry.fault = *fault;
    faulted = true;
  }
  if (!timed) RefuseScenario(header.line, QStringLiteral("a [fault] needs its time: at = 30min"));
  if (!faulted) RefuseScenario(header.line, QStringLiteral("a [fault] needs a drift, stuck, clear, oven_fault or output_board"));
  return entry;
}

Scenario ReadScenarioText(const QByteArray& text) {
  const KeyValueText parsed = ParseKeyValueSections(text, {QStringLiteral("fault")});
  if (parsed.badLine != 0) RefuseScenario(parsed.badLine, parsed.problem);
  if (parsed.sections.empty()) RefuseScenario(0, QStringLiteral("no [fault] section"));
  // Sections count from 0, so index kMaxScenarioFaults is the first one over the limit, and its
  // header line is the one named.
  if (parsed.sections.size() > std::size_t(kMaxScenarioFaults))
    RefuseScenario(parsed.sections[kMaxScenarioFaults].line, QStringLiteral("a scenario has at most %1 faults").arg(kMaxScenarioFaults));
  // Groups the settings by section through pointers into parsed.settings, so parsed must stay
  // alive and unchanged until the loop below is done. A section without settings keeps an empty
  // list and is refused by ReadFault.
  std::vector<std::vector<const KeyValueSetting*>> bySection(parsed.sections.size());
  for (const KeyValueSetting& s : parsed.settings) bySection[std::size_t(s.section)].push_back(&s);
  Scenario scenario;
  for (std::size_t i = 0; i < parsed.sections.size(); ++i) scenario.entries.push_back(ReadFault(parsed.sections[i], bySection[i]));
  // Stable, so that faults of one time keep the file's order: a clear followed by a drift, both at
  // 30min, must not swap, or the clear would end the drift.
  std::stable_sort(scenario.entries.begin(), scenario.entries.end(),
                   [](const ScenarioEntry& a, const ScenarioEntry& b) { return a.at < b.at; });
  return scenario;
}

// "+2.5", "-0.25", "12"
QString SignedVolts(double volts) { return (volts >= 0 ? QStringLiteral("+") : QString()) + QString::number(volts); }

// A drift is an offset and shows its sign, as in +2.5; a stuck output is a plain value and shows
// 12 without one.
QString FaultText(const ScenarioFault& f) {
  switch (f.kind) {
    case ScenarioFaultKind::Drift: return QStringLiteral("PS%1 drifts %2 V").arg(f.ps).arg(SignedVolts(f.volts));
    case ScenarioFaultKind::Stuck: return QStringLiteral("PS%1 sticks at %2 V").arg(f.ps).arg(QString::number(f.volts));
    case ScenarioFaultKind::Clear: return QStringLiteral("PS%1's faults clear").arg(f.ps);
    case ScenarioFaultKind::OvenFault:
      return f.on ? QStringLiteral("the oven fault line goes high") : QStringLiteral("the oven fault line goes low");
    case ScenarioFaultKind::OutputBoard:
      return f.on ? QStringLiteral("the output board goes dead") : QStringLiteral("the output board comes back");
  }
  return {};
}

// "1 h 30 min": the profile's duration text with its units set apart.
QString SpacedDuration(seconds at) {
  // Puts a space between a digit and the letter after it: 1h 30min becomes 1 h 30 min.
  static const QRegularExpression unit(QStringLiteral("(\\d)([a-z])"));
  return DurationText(at).replace(unit, QStringLiteral("\\1 \\2"));
}
}  // namespace

ScenarioRead ParseScenario(const QByteArray& text, const QString& what) {
  try {
    return {ReadScenarioText(text), {}, 0};
  } catch (const ScenarioRefusal& refusal) {
    const QString where = refusal.line > 0 ? QStringLiteral("line %1: ").arg(refusal.line) : QString();
    // The three texts go in with one arg call, so a percent sign in the file name or in the quoted
    // setting is not taken for a place marker.
    return {std::nullopt, QStringLiteral("%1 not understood: %2%3").arg(what, where, refusal.text), refusal.line};
  }
}

ScenarioRead ReadScenarioFile(const QString& path) {
  const SmallFileRead file = ReadSmallFile(path, path, SmallFileRules{kScenarioFileLimit, true, {}});
  if (!file.problem.isEmpty()) return {std::nullopt, file.problem, 0};
  return ParseScenario(file.bytes, path);
}

QString DescribeScenarioEntry(const ScenarioEntry& entry) {
  return QStringLiteral("%1: %2").arg(SpacedDuration(entry.at), FaultText(entry.fault));
}

ScenarioPlayer::ScenarioPlayer(Scenario scenario, ElapsedSource elapsedMs, Apply apply)
    : scenario_(std::move(scenario)), elapsedMs_(std::move(elapsedMs)), apply_(std::move(apply)) {}

int ScenarioPlayer::poll() {
  if (finished()) return 0;
  const std::optional<int64_t> elapsed = elapsedMs_();
  if (!elapsed) return 0;
  int fired = 0;
  // Compared in milliseconds: a fault at 90 s fires at 90000 and not at 89999. If apply_ throws,
  // the faults still due wait for the next poll.
  while (!finished() && std::chrono::milliseconds(*elapsed) >= scenario_.entries[next_].at) {
    const ScenarioEntry& entry = scenario_.entries[next_++];  // once, even if applying it throws
    apply_(entry);
    ++fired;
  }
  return fired;
}
