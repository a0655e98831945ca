/*
 * Reads, checks and writes temperature profiles and works out where a run stands in one. Text
 * enters through ParseProfile: Read groups the lines by section and converts them, and the first
 * line that does not fit is thrown as a Refusal, which ParseProfile turns into a result with a
 * problem text. The single-value checks return an empty text when the value is fine. The plan
 * functions keep no state: PositionAt works from the profile, the start temperature and the
 * elapsed time, walking the segments in order because a ramp's length depends on the temperature
 * before it.
 */
#include "runs/Profile.h"

#include "oven/Oven.h"
#include "platform/KeyValueText.h"
#include "platform/SmallFile.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {
// ---- The checks of single values, shared by the file's reader and CheckProfile ----

QString NameProblem(const QString& name) {
  // Matches ';' or '#' at the start or after a blank: "A#2" is a valid name, "A #2" and "#2" are
  // not. ProfileFileText writes the name as it stands, so what is refused here is what would not
  // read back the same.
  static const QRegularExpression comment(QStringLiteral("(^|\\s)[;#]"));
  if (name.isEmpty()) return QStringLiteral("a profile needs a name");
  if (name.size() > kMaxProfileName) return QStringLiteral("a name has at most %1 characters").arg(kMaxProfileName);
  const auto control = [](QChar c) { return c.category() == QChar::Other_Control; };
  if (std::any_of(name.begin(), name.end(), control)) return QStringLiteral("a name holds no control characters");
  if (name != name.trimmed()) return QStringLiteral("a name has no blanks at its ends");
  if (name.contains(comment)) return QStringLiteral("a name holds no ';' or '#' after a blank (the file reads a comment there)");
  return {};
}

QString TemperatureProblem(int temperature) {
  if (temperature >= 0 && temperature <= kMaxSetTemp) return {};
  return QStringLiteral("a set point is from 0 to %1 °C").arg(kMaxSetTemp);
}

QString RateProblem(double rate) {
  // Written as a negation so that NaN is refused as well: it would pass rate <= 0 and both
  // comparisons below. SegmentDuration divides by the rate, so 0 must not get through.
  if (!(rate > 0)) return QStringLiteral("a ramp needs a rate above 0 °C/min");
  if (rate < kMinRampRate) return QStringLiteral("a ramp's rate is at least %1 °C/min").arg(kMinRampRate);
  if (rate > kMaxRampRate) return QStringLiteral("a ramp's rate is at most %1 °C/min").arg(kMaxRampRate);
  return {};
}

QString DurationProblem(seconds duration) {
  // The longest soak itself is allowed. ReadDuration caps its sum one second above it, which falls
  // on the refused side.
  if (duration <= seconds(0)) return QStringLiteral("a soak needs a duration above 0");
  if (duration > kMaxSoak) return QStringLiteral("a soak lasts at most %1 days").arg(std::chrono::duration_cast<std::chrono::hours>(kMaxSoak).count() / 24);
  return {};
}

// band: a band given (0 is not one: off is written "off").
QString HoldbackProblem(long long band) {
  // CheckProfile and SegmentProblem skip a stored 0, which means off, before they call this;
  // "holdback = 0" in a file does come here and is refused. The wide parameter lets a number be
  // checked before it is narrowed to int.
  if (band >= 1 && band <= kMaxHoldback) return {};
  return QStringLiteral("a holdback band is from 1 to %1 °C, or off").arg(kMaxHoldback);
}

QString RepeatProblem(long long repeat) {
  if (repeat >= 1 && repeat <= kMaxRepeat) return {};
  return QStringLiteral("repeat is from 1 to %1").arg(kMaxRepeat);
}

QString SegmentCountProblem(std::size_t count) {
  if (count == 0) return QStringLiteral("a profile needs at least one segment");
  if (count > std::size_t(kMaxSegments)) return QStringLiteral("a profile has at most %1 segments").arg(kMaxSegments);
  return {};
}

// Reports the first problem of a segment, and looks only at the values its kind uses: a rate left
// in a soak is ignored. number counts from 1, as 0 stands for the profile itself.
std::optional<ProfileProblem> SegmentProblem(const ProfileSegment& s, int number) {
  // Turns a check's empty text into no problem, and any other text into one that carries the
  // segment and the field.
  const auto problem = [number](ProfileField field, const QString& text) -> std::optional<ProfileProblem> {
    if (text.isEmpty()) return std::nullopt;
    return ProfileProblem{number, field, text};
  };
  if (auto p = problem(ProfileField::Temperature, TemperatureProblem(s.temperature))) return p;
  if (s.kind == SegmentKind::Ramp)
    if (auto p = problem(ProfileField::Rate, RateProblem(s.rate))) return p;
  if (s.kind == SegmentKind::Soak)
    if (auto p = problem(ProfileField::Duration, DurationProblem(s.duration))) return p;
  // A segment's 0 is a valid setting: it switches holdback off for that segment.
  if (s.holdback && *s.holdback != 0) return problem(ProfileField::Holdback, HoldbackProblem(*s.holdback));
  return std::nullopt;
}

QString FieldName(ProfileField field) {
  switch (field) {
    case ProfileField::Name: return QStringLiteral("name");
    case ProfileField::Holdback: return QStringLiteral("holdback");
    case ProfileField::Repeat: return QStringLiteral("repeat");
    case ProfileField::Segments: return QStringLiteral("segments");
    case ProfileField::Temperature: return QStringLiteral("temperature");
    case ProfileField::Rate: return QStringLiteral("rate");
    case ProfileField::Duration: return QStringLiteral("duration");
  }
  return {};
}

// ---- The file's values ----

// A line refused: its number (0: the whole file) and why.
struct Refusal {
  int line;
  QString text;
};
// Throwing lets the readers below return plain values. ParseProfile and ParseProfileDuration catch
// it, so another way into these readers needs a catch of its own. As it never returns, the code
// after a failed test can count on the value.
[[noreturn]] void Refuse(int line, const QString& text) { throw Refusal{line, text}; }
void RefuseIf(int line, const QString& problem) {
  if (!problem.isEmpty()) Refuse(line, problem);
}

// A whole number as written, saturated: one too large for its type reads as out of range.
std::optional<long long> WholeNumber(const QString& text) {
  // The pattern separates what is no number from what is too large. "abc" gives nothing and gets
  // the caller's message about the form; twenty nines give LLONG_MAX and get the one about the
  // range.
  static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
  if (!whole.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const long long value = text.toLongLong(&ok);
  if (ok) return value;
  return text.startsWith(QLatin1Char('-')) ? LLONG_MIN : LLONG_MAX;
}

// A plain cast could wrap a huge number into the allowed range: 4294967356 would become 60.
int SaturatedInt(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

int Temperature(const QString& text, int line) {
  const std::optional<long long> value = WholeNumber(text);
  if (!value) Refuse(line, QStringLiteral("a temperature is a whole number of °C"));
  RefuseIf(line, TemperatureProblem(SaturatedInt(*value)));
  // The range check has passed, so the value fits an int.
  return static_cast<int>(*value);
}

double Rate(const QString& text, int line) {
  // The sign is let through so that "-5/min" is told that a rate is above 0, not that its form is
  // wrong. A digit is needed before the point: "0.5/min" reads, ".5/min" does not.
  static const QRegularExpression number(QStringLiteral("^([+-]?\\d+(?:\\.\\d+)?)\\s*/\\s*min$"));
  const QRegularExpressionMatch m = number.match(text);
  if (!m.hasMatch()) Refuse(line, QStringLiteral("a rate reads as °C per minute: 5/min, 0.5/min"));
  bool ok = false;
  double rate = m.captured(1).toDouble(&ok);
  // Infinity then fails the range check like any other rate that is too high, and its negative
  // like one below 0.
  if (!ok) rate = m.captured(1).startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;  // too many digits
  RefuseIf(line, RateProblem(rate));
  return rate;
}

seconds Duration(const QString& text, int line) {
  const std::optional<seconds> duration = ReadDuration(text);
  if (!duration) Refuse(line, kDurationForm);
  RefuseIf(line, DurationProblem(*duration));
  return *duration;
}

int Holdback(const QString& text, int line) {
  // "off" is stored as 0, a value the number form cannot give because bands start at 1.
  if (text == QLatin1String("off")) return 0;
  const std::optional<long long> band = WholeNumber(text);
  if (!band) Refuse(line, QStringLiteral("a holdback band is a whole number of °C, or off"));
  RefuseIf(line, HoldbackProblem(*band));
  return static_cast<int>(*band);
}

// ---- The file's sections ----

// Refuses a key that its section has had before.
class SeenKeys {
 public:
  // Serves one section: each [segment] gets a new instance, so keys may recur from one segment to
  // the next.
  explicit SeenKeys(const QString& section) : section_(section) {}
  void Note(const KeyValueSetting& s) {
    // Without this the second value would silently replace the first.
    if (seen_.contains(s.key)) Refuse(s.line, QStringLiteral("%1 is given twice in [%2]").arg(ShortQuote(s.key), section_));
    seen_ << s.key;
  }

 private:
  QString section_;
  QStringList seen_;
};

[[noreturn]] void RefuseUnknown(const KeyValueSetting& s, const QString& section) {
  Refuse(s.line, QStringLiteral("unknown setting \"%1\" in [%2]").arg(ShortQuote(s.key), section));
}

// Settings may come in any order, and one that is left out keeps the value TempProfile starts
// with. A value is checked before it is stored.
void ApplyProfileSetting(TempProfile& p, const KeyValueSetting& s) {
  if (s.key == QLatin1String("name")) {
    RefuseIf(s.line, NameProblem(s.value));
    p.name = s.value;
  } else if (s.key == QLatin1String("holdback")) {
    p.holdback = Holdback(s.value, s.line);
  } else if (s.key == QLatin1String("repeat")) {
    const std::optional<long long> repeat = WholeNumber(s.value);
    if (!repeat) Refuse(s.line, QStringLiteral("repeat is a whole number"));
    RefuseIf(s.line, RepeatProblem(*repeat));
    p.repeat = static_cast<int>(*repeat);
  } else if (s.key == QLatin1String("end")) {
    if (s.value == QLatin1String("off")) p.end = ProfileEnd::Off;
    else if (s.value == QLatin1String("hold")) p.end = ProfileEnd::Hold;
    else Refuse(s.line, QStringLiteral("end is off or hold"));
  } else {
    RefuseUnknown(s, QStringLiteral("profile"));
  }
}

// "60 at 5/min" / "60 for 2h": the temperature, and the rest after the word.
std::pair<QString, QString> Split(const QString& value, const QString& word, const QString& form, int line) {
  // The first word is the temperature, and the joining word needs blanks on both sides: "60 at
  // 5/min" gives "60" and "5/min", while "60at 5/min" is refused. word becomes part of the
  // pattern, so it has to be plain letters.
  const QRegularExpression split(QStringLiteral("^(\\S+)\\s+%1\\s+(.+)$").arg(word));
  const QRegularExpressionMatch m = split.match(value);
  if (!m.hasMatch()) Refuse(line, form);
  return {m.captured(1), m.captured(2)};
}

// The segment's kind and values from its ramp, step or soak line; false for another key.
bool ApplySegmentKind(ProfileSegment& segment, const KeyValueSetting& s) {
  // The kind is set together with the values it needs; the other kinds' fields keep their
  // defaults. The temperature is read first, so a line with two errors reports that one.
  if (s.key == QLatin1String("ramp")) {
    const auto [to, rate] = Split(s.value, QStringLiteral("at"), QStringLiteral("a ramp reads <°C> at <rate>/min: 60 at 5/min"), s.line);
    segment.kind = SegmentKind::Ramp;
    segment.temperature = Temperature(to, s.line);
    segment.rate = Rate(rate, s.line);
  } else if (s.key == QLatin1String("soak")) {
    const auto [at, duration] = Split(s.value, QStringLiteral("for"), QStringLiteral("a soak reads <°C> for <duration>: 60 for 2h"), s.line);
    segment.kind = SegmentKind::Soak;
    segment.temperature = Temperature(at, s.line);
    segment.duration = Duration(duration, s.line);
  } else if (s.key == QLatin1String("step")) {
    segment.kind = SegmentKind::Step;
    segment.temperature = Temperature(s.value, s.line);
  } else {
    // The key is none of the three; ReadSegment then refuses it as unknown.
    return false;
  }
  return true;
}

ProfileSegment ReadSegment(const KeyValueSection& header, const std::vector<const KeyValueSetting*>& settings) {
  ProfileSegment segment;
  SeenKeys seen(QStringLiteral("segment"));
  bool kindGiven = false;
  for (const KeyValueSetting* s : settings) {
    seen.Note(*s);
    // A band is no kind, so it may stand before or after the ramp, step or soak line and leaves
    // kindGiven alone.
    if (s->key == QLatin1String("holdback")) {
      segment.holdback = Holdback(s->value, s->line);
      continue;
    }
    // SeenKeys catches a second ramp; this catches a ramp followed by a soak. Testing the key lets
    // an unknown one pass on to its own message.
    if (kindGiven && (s->key == QLatin1String("ramp") || s->key == QLatin1String("step") || s->key == QLatin1String("soak")))
      Refuse(s->line, QStringLiteral("a segment is one ramp, step or soak; start another with [segment]"));
    if (!ApplySegmentKind(segment, *s)) RefuseUnknown(*s, QStringLiteral("segment"));
    kindGiven = true;
  }
  // No setting is at fault here, so the section's header line is named.
  if (!kindGiven) Refuse(header.line, QStringLiteral("a segment needs a ramp, step or soak"));
  return segment;
}

TempProfile Read(const QByteArray& text) {
  const KeyValueText parsed = ParseKeyValueSections(text, {QStringLiteral("profile"), QStringLiteral("segment")});
  // Errors in the text's form come first, because the sections and settings below are used as if
  // they were complete.
  if (parsed.badLine != 0) Refuse(parsed.badLine, parsed.problem);
  if (parsed.sections.empty()) Refuse(0, QStringLiteral("no [profile] section"));
  if (parsed.sections.front().name != QLatin1String("profile")) Refuse(parsed.sections.front().line, QStringLiteral("the [profile] section comes first"));
  // Groups the settings by the index of their section; a section without settings keeps an empty
  // list. The pointers lead into parsed, which stays unchanged until Read returns.
  std::vector<std::vector<const KeyValueSetting*>> bySection(parsed.sections.size());
  for (const KeyValueSetting& s : parsed.settings) bySection[std::size_t(s.section)].push_back(&s);

  TempProfile profile;
  SeenKeys seen(QStringLiteral("profile"));
  for (const KeyValueSetting* s : bySection.front()) {
    seen.Note(*s);
    ApplyProfileSetting(profile, *s);
  }
  const int profileLine = parsed.sections.front().line;
  // An empty value was refused at its own line already; this catches a section without a name
  // line.
  if (profile.name.isEmpty()) Refuse(profileLine, QStringLiteral("the [profile] section needs a name"));
  for (std::size_t i = 1; i < parsed.sections.size(); ++i) {
    const KeyValueSection& header = parsed.sections[i];
    if (header.name == QLatin1String("profile")) Refuse(header.line, QStringLiteral("a second [profile] section"));
    // Tested before the segment is read, so the refusal points at the header of the first one too
    // many.
    if (profile.segments.size() == std::size_t(kMaxSegments)) Refuse(header.line, SegmentCountProblem(profile.segments.size() + 1));
    profile.segments.push_back(ReadSegment(header, bySection[i]));
  }
  // Too many segments were refused in the loop, so what is left to catch here is a profile without
  // any.
  RefuseIf(profileLine, SegmentCountProblem(profile.segments.size()));
  return profile;
}

// ---- The file's text ----

QString RateText(double rate) { return QString::number(rate, 'f', QLocale::FloatingPointShortest); }

QString HoldbackText(int band) { return band == 0 ? QStringLiteral("off") : QString::number(band); }

QString SegmentText(const ProfileSegment& s) {
  QString text = QStringLiteral("\n[segment]\n");
  switch (s.kind) {
    // RateText gives the shortest digits that read back as the same number and no exponent, which
    // Rate would not accept.
    case SegmentKind::Ramp: text += QStringLiteral("ramp = %1 at %2/min\n").arg(s.temperature).arg(RateText(s.rate)); break;
    case SegmentKind::Step: text += QStringLiteral("step = %1\n").arg(s.temperature); break;
    case SegmentKind::Soak: text += QStringLiteral("soak = %1 for %2\n").arg(s.temperature).arg(DurationText(s.duration)); break;
  }
  // A 0 is written too, as "off", because it overrides the profile's band. A missing line means
  // that the segment follows the profile.
  if (s.holdback) text += QStringLiteral("holdback = %1\n").arg(HoldbackText(*s.holdback));
  return text;
}

// ---- The plan ----

// The ramp's whole degree t into it: the path rounded to the nearest, a half towards to.
int RampPoint(int from, int to, milliseconds t, milliseconds duration) {
  // Works with the distance as a positive number, so that falling ramps round like rising ones.
  // Adding half the divisor rounds to the nearest: from 20 to 25 in 60000 ms, t = 6000 gives
  // 120000 / 120000 = 1 and so 21, while t = 5999 still gives 20. From 25 to 20 the same moment
  // gives 24. The duration must be above 0, which InPass makes sure of by calling this for t below
  // it.
  const long long span = std::llabs(static_cast<long long>(to) - from);
  const long long covered = (2 * span * t.count() + duration.count()) / (2 * duration.count());
  return static_cast<int>(to >= from ? from + covered : from - covered);
}

milliseconds PassDuration(const TempProfile& profile, int from) {
  milliseconds total{0};
  for (const ProfileSegment& s : profile.segments) {
    // The start temperature moves on with each segment, as the next ramp is measured from it.
    total += SegmentDuration(s, from);
    from = s.temperature;
  }
  return total;
}

// t within one pass that starts from from: t below the pass's duration.
ProfilePosition InPass(const TempProfile& profile, int pass, int from, milliseconds t) {
  for (std::size_t i = 0; i < profile.segments.size(); ++i) {
    const ProfileSegment& s = profile.segments[i];
    const milliseconds duration = SegmentDuration(s, from);
    // A time equal to the duration belongs to the next segment. A step lasts no time and so is
    // never the answer; it passes its temperature on as the next start. With a first ramp from 20
    // to 60 at 5/min (480000 ms), t = 500000 is 20000 ms into the second segment.
    if (t < duration) {
      const int setPoint = s.kind == SegmentKind::Ramp ? RampPoint(from, s.temperature, t, duration) : s.temperature;
      return {pass, static_cast<int>(i), t, setPoint, false};
    }
    t -= duration;
    from = s.temperature;
  }
  // The loop returns while t is below the pass's duration; past it, the answer is the finished
  // position at the last temperature.
  return {pass, static_cast<int>(profile.segments.size()) - 1, milliseconds(0), from, true};
}
}  // namespace

std::optional<seconds> ReadDuration(const QString& text) {
  // The whole text has to be amounts with units. They may come in any order and repeat, with or
  // without blanks: "1h 30min" and "30min1h" both give 5400 seconds.
  static const QRegularExpression whole(QStringLiteral("^(?:\\d+\\s*(?:d|h|min|s)\\s*)+$"));
  static const QRegularExpression part(QStringLiteral("(\\d+)\\s*(d|h|min|s)"));
  if (!whole.match(text).hasMatch()) return std::nullopt;
  static const std::map<QString, long long> unitSeconds{
      {QStringLiteral("d"), 86400}, {QStringLiteral("h"), 3600}, {QStringLiteral("min"), 60}, {QStringLiteral("s"), 1}};
  // Added up to just past the longest soak: a sum beyond it is refused whatever its size.
  const long long past = kMaxSoak.count() + 1;
  long long total = 0;
  for (auto parts = part.globalMatch(text); parts.hasNext();) {
    const QRegularExpressionMatch m = parts.next();
    bool ok = false;
    const long long count = m.captured(1).toLongLong(&ok);
    const long long unit = unitSeconds.at(m.captured(2));
    // Dividing the limit instead of multiplying the count keeps the product from overflowing. Once
    // the sum has reached the cap, later parts leave it there.
    total = (!ok || count > past / unit) ? past : std::min(past, total + count * unit);
  }
  return seconds(total);
}

// Goes from the largest unit down and leaves out those that are 0: 5400 gives "1h 30min", 86400
// gives "1d". Zero or less gives "0s". ReadDuration takes the result back.
QString DurationText(seconds duration) {
  static const std::pair<long long, const char*> units[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
  QStringList parts;
  long long rest = duration.count();
  for (const auto& [unit, name] : units) {
    if (rest >= unit) parts << QString::number(rest / unit) + QLatin1String(name);
    rest %= unit;
  }
  return parts.isEmpty() ? QStringLiteral("0s") : parts.join(QLatin1Char(' '));
}

// A segment's own 0 wins over the profile's band, so holdback can be off for one segment of a
// profile that has a band of 5.
int HoldbackOf(const TempProfile& profile, const ProfileSegment& segment) { return segment.holdback.value_or(profile.holdback); }

// Stops at the first problem: the profile's own fields, marked as segment 0, then the segments,
// counted from 1.
std::optional<ProfileProblem> CheckProfile(const TempProfile& p) {
  if (const QString text = NameProblem(p.name); !text.isEmpty()) return ProfileProblem{0, ProfileField::Name, text};
  // 0 means off and is skipped, because HoldbackProblem would refuse it.
  if (p.holdback != 0)
    if (const QString text = HoldbackProblem(p.holdback); !text.isEmpty()) return ProfileProblem{0, ProfileField::Holdback, text};
  if (const QString text = RepeatProblem(p.repeat); !text.isEmpty()) return ProfileProblem{0, ProfileField::Repeat, text};
  if (const QString text = SegmentCountProblem(p.segments.size()); !text.isEmpty()) return ProfileProblem{0, ProfileField::Segments, text};
  for (std::size_t i = 0; i < p.segments.size(); ++i)
    if (auto problem = SegmentProblem(p.segments[i], static_cast<int>(i) + 1)) return problem;
  return std::nullopt;
}

QString ProblemText(const ProfileProblem& problem) {
  // Reads as "repeat: ..." for the profile and "segment 3, rate: ..." for a segment.
  if (problem.segment == 0) return QStringLiteral("%1: %2").arg(FieldName(problem.field), problem.text);
  return QStringLiteral("segment %1, %2: %3").arg(problem.segment).arg(FieldName(problem.field), problem.text);
}

ProfileRead ParseProfile(const QByteArray& text, const QString& what) {
  try {
    return {Read(text), {}, 0};
  } catch (const Refusal& refusal) {
    const QString where = refusal.line > 0 ? QStringLiteral("line %1: ").arg(refusal.line) : QString();
    return {std::nullopt, QStringLiteral("%1 not understood: %2%3").arg(what, where, refusal.text), refusal.line};
  }
}

ProfileRead ReadProfileFile(const QString& path) {
  // Symbolic links are followed and no owner or mode is asked for. The path doubles as the file's
  // name in a problem.
  const SmallFileRead file = ReadSmallFile(path, path, SmallFileRules{kProfileFileLimit, true, {}});
  if (!file.problem.isEmpty()) return {std::nullopt, file.problem, 0};
  return ParseProfile(file.bytes, path);
}

QByteArray ProfileFileText(const TempProfile& p) {
  // Does no checks of its own: the text reads back as the same profile if CheckProfile has found
  // nothing.
  QString text = QStringLiteral("[profile]\nname = %1\n").arg(p.name);
  // A band of 0 gets no line, since the number 0 would be refused on reading.
  if (p.holdback != 0) text += QStringLiteral("holdback = %1\n").arg(p.holdback);
  text += QStringLiteral("repeat = %1\nend = %2\n").arg(p.repeat).arg(p.end == ProfileEnd::Hold ? QStringLiteral("hold") : QStringLiteral("off"));
  for (const ProfileSegment& s : p.segments) text += SegmentText(s);
  return text.toUtf8();
}

DurationRead ParseProfileDuration(const QString& text) {
  try {
    // Blanks at the ends are dropped first because the pattern has to start with a digit. The line
    // number 0 goes no further, as only the refusal's text is returned.
    return {Duration(text.trimmed(), 0), {}};
  } catch (const Refusal& refusal) {
    return {std::nullopt, refusal.text};
  }
}

QString ProfileDurationText(seconds duration) { return DurationText(duration); }

milliseconds SegmentDuration(const ProfileSegment& segment, int from) {
  switch (segment.kind) {
    // Degrees times 60000 over the rate, to the nearest millisecond: 40 degrees at 5/min take
    // 480000 ms, 1 degree at 7/min takes 8571. A ramp that starts at its target takes no time.
    case SegmentKind::Ramp: return milliseconds(std::llround(std::abs(segment.temperature - from) * 60000.0 / segment.rate));
    case SegmentKind::Step: return milliseconds(0);
    case SegmentKind::Soak: return segment.duration;
  }
  return milliseconds(0);
}

milliseconds TotalDuration(const TempProfile& profile, int startTemp) {
  if (profile.segments.empty()) return milliseconds(0);
  const int last = profile.segments.back().temperature;
  // The first pass starts from startTemp, the later ones from where the profile ends, so their
  // ramps can differ. From 20, a ramp to 60 at 5/min and an hour's soak at 60, repeated 3 times,
  // take 68 minutes and then twice 60, as the ramp has nothing left to cover: 3 h 8 min.
  return PassDuration(profile, startTemp) + (profile.repeat - 1) * PassDuration(profile, last);
}

ProfilePosition PositionAt(const TempProfile& profile, int startTemp, milliseconds elapsed) {
  // Without segments the profile is finished at once and stays at the start temperature.
  if (profile.segments.empty()) return {0, 0, milliseconds(0), startTemp, true};
  // A negative time, as before the start, counts as the start.
  const milliseconds t = std::max(elapsed, milliseconds(0));
  const milliseconds first = PassDuration(profile, startTemp);
  if (t < first) return InPass(profile, 0, startTemp, t);
  const int last = profile.segments.back().temperature;
  const milliseconds later = PassDuration(profile, last);
  const milliseconds rest = t - first;
  // The number of whole later passes gives the pass, the remainder the time within it. In a
  // profile of 68 and then 60 minutes, repeated 3 times, 158 minutes leave 90: one whole pass, so
  // pass 2 (counted from 0) at 30 minutes. The first test avoids dividing by zero when the later
  // passes take no time; such a profile is finished after its first pass.
  if (later > milliseconds(0) && rest / later < profile.repeat - 1)
    return InPass(profile, static_cast<int>(1 + rest / later), last, rest % later);
  const int lastIndex = static_cast<int>(profile.segments.size()) - 1;
  // Finished: the last pass and segment, at the last temperature. Whether the oven then holds or
  // goes off is not considered here.
  return {profile.repeat - 1, lastIndex, milliseconds(0), last, true};
}

int SetPointAt(const TempProfile& profile, int startTemp, milliseconds elapsed) {
  return PositionAt(profile, startTemp, elapsed).setPoint;
}
