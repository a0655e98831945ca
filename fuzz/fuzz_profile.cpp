// A burn-in profile file alone, thousands of inputs a second: its reading and checks, and the
// plan of a profile read.
// Properties: a file not understood says why, naming the file and the line refused (one of the
// file's), in a text of bounded length; a file understood is a profile the checks accept, reads
// the same when written out again, and plans set points within the temperatures it names (and
// the start's), reaching its last set point at its end and not before.
#include "FuzzInput.h"

#include "runs/Profile.h"

#include <algorithm>

namespace {
const QString kWhat = QStringLiteral("profiles/fuzz.ini");

void CheckRefusal(const ProfileRead& read, const QByteArray& contents) {
  fuzz::Require(read.problem.startsWith(kWhat + QStringLiteral(" not understood: ")), "the problem names the file");
  fuzz::Require(read.problem.size() < 200, "the problem's text is bounded");
  fuzz::Require(read.line >= 0 && read.line <= contents.count('\n') + 1, "the line refused is one of the file's");
  fuzz::Require((read.line > 0) == read.problem.contains(QStringLiteral(": line %1: ").arg(read.line)), "the problem names its line");
}

void CheckPlan(const TempProfile& p, int startTemp) {
  int lowest = startTemp, highest = startTemp;
  for (const ProfileSegment& s : p.segments) {
    lowest = std::min(lowest, s.temperature);
    highest = std::max(highest, s.temperature);
  }
  const std::chrono::milliseconds total = TotalDuration(p, startTemp);
  fuzz::Require(total >= std::chrono::milliseconds(0), "a total duration of zero or more");
  for (const std::chrono::milliseconds t : {total * 0, total / 3, total / 2, total - std::chrono::milliseconds(1)}) {
    if (t < std::chrono::milliseconds(0) || t >= total) continue;
    const ProfilePosition at = PositionAt(p, startTemp, t);
    fuzz::Require(!at.finished, "a profile runs until its end");
    fuzz::Require(at.pass >= 0 && at.pass < p.repeat, "a pass of the repeats");
    fuzz::Require(at.segment >= 0 && at.segment < static_cast<int>(p.segments.size()), "a segment of the profile");
    fuzz::Require(at.setPoint >= lowest && at.setPoint <= highest, "a set point within the profile's temperatures");
  }
  const ProfilePosition end = PositionAt(p, startTemp, total);
  fuzz::Require(end.finished && end.setPoint == p.segments.back().temperature, "the end holds the last set point");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const QByteArray contents(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const ProfileRead read = ParseProfile(contents, kWhat);
  if (!read.profile) {
    CheckRefusal(read, contents);
    return 0;
  }
  const TempProfile& p = *read.profile;
  fuzz::Require(read.problem.isEmpty() && read.line == 0, "a file understood has no problem");
  fuzz::Require(!CheckProfile(p), "a file understood is a profile the checks accept");
  const ProfileRead again = ParseProfile(ProfileFileText(p), kWhat);
  fuzz::Require(again.profile && *again.profile == p, "the profile written out reads the same");
  for (const int startTemp : {0, 25, 200}) CheckPlan(p, startTemp);
  return 0;
}
