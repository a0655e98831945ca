// The simulator's scenario file alone, thousands of inputs a second: its reading, and the
// schedule of a scenario read.
// Properties: a file not understood says why, naming the file and the line refused (one of the
// file's), in a text of bounded length; a file understood holds faults the window can set (a
// supply of PS1..PS15 where the fault has one, volts within the window's range) in the order
// of their times, none past the longest run time; played with the run's clock past the last
// time, every fault fires once, in that order, and never again.
#include "FuzzInput.h"

#include "platform/IndexedArray.h"
#include "runs/Profile.h"
#include "sim/Scenario.h"

#include <cmath>

namespace {
const QString kWhat = QStringLiteral("scenarios/fuzz.ini");

void CheckRefusal(const ScenarioRead& read, const QByteArray& contents) {
  fuzz::Require(read.problem.startsWith(kWhat + QStringLiteral(" not understood: ")), "the problem names the file");
  fuzz::Require(read.problem.size() < 200, "the problem's text is bounded");
  fuzz::Require(read.line >= 0 && read.line <= contents.count('\n') + 1, "the line refused is one of the file's");
  fuzz::Require((read.line > 0) == read.problem.contains(QStringLiteral(": line %1: ").arg(read.line)), "the problem names its line");
}

void CheckFault(const ScenarioEntry& entry) {
  const ScenarioFault& f = entry.fault;
  const bool ofSupply = f.kind == ScenarioFaultKind::Drift || f.kind == ScenarioFaultKind::Stuck || f.kind == ScenarioFaultKind::Clear;
  fuzz::Require(!ofSupply || (f.ps >= 1 && f.ps <= kPsCount), "a supply's fault names a supply");
  fuzz::Require(std::isfinite(f.volts) && std::abs(f.volts) <= kMaxFaultVolts, "volts the window takes");
  fuzz::Require(entry.at >= std::chrono::seconds(0) && entry.at <= kMaxSoak, "a time within the longest run");
  const QString text = DescribeScenarioEntry(entry);
  fuzz::Require(!text.isEmpty() && text.size() < 100, "a fault told in a line");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const QByteArray contents(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const ScenarioRead read = ParseScenario(contents, kWhat);
  if (!read.scenario) {
    CheckRefusal(read, contents);
    return 0;
  }
  const std::vector<ScenarioEntry>& entries = read.scenario->entries;
  fuzz::Require(read.problem.isEmpty() && read.line == 0, "a file understood has no problem");
  fuzz::Require(!entries.empty() && entries.size() <= std::size_t(kMaxScenarioFaults), "one fault or more, bounded");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    CheckFault(entries[i]);
    if (i > 0) fuzz::Require(entries[i - 1].at <= entries[i].at, "faults in the order of their times");
  }
  std::optional<int64_t> elapsedMs;
  std::vector<ScenarioEntry> fired;
  ScenarioPlayer player(*read.scenario, [&] { return elapsedMs; }, [&](const ScenarioEntry& e) { fired.push_back(e); });
  fuzz::Require(player.poll() == 0, "nothing fires before a run");
  elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(kMaxSoak).count();
  player.poll();
  fuzz::Require(fired == entries && player.finished(), "every fault fires once, in order");
  fuzz::Require(player.poll() == 0 && fired.size() == entries.size(), "and never again");
  return 0;
}
