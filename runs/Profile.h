#pragma once
// A burn-in's temperature profile: the set point the oven follows over a run, as kept in a
// plain-text file of profiles/ beside data/:
//
//   [profile]
//   name = Example       ; required
//   holdback = 3         ; °C either side of the set point, or off (the default)
//   repeat = 1           ; the segments run this many times, 1..1000 (default 1)
//   end = off            ; after the last segment: off (temperature control off, the
//                        ; default) or hold (the last set point stays)
//   [segment]
//   ramp = 60 at 5/min   ; to 60 °C at 5 °C a minute, from where the segment before ended
//   [segment]
//   soak = 60 for 2h     ; at 60 °C for 2 hours (d, h, min, s: "1h 30min")
//   holdback = 3         ; this segment's own band, or off; else the profile's
//   [segment]
//   step = 25            ; to 25 °C at once
//
// Temperatures are whole degrees 0..kMaxSetTemp, as the set-point path takes them.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

inline const QString kProfilesFolder = QStringLiteral("profiles");
inline constexpr qint64 kProfileFileLimit = 64 * 1024;

// What a profile may ask of the oven.
inline constexpr double kMinRampRate = 0.01;  // °C per minute
// The monitoring cycle writes the set point once a second in whole degrees: a degree a second.
inline constexpr double kMaxRampRate = 60;
inline constexpr std::chrono::seconds kMaxSoak = std::chrono::hours(24 * 30);
inline constexpr int kMaxHoldback = 50;  // °C
inline constexpr int kMaxRepeat = 1000;
inline constexpr int kMaxSegments = 1000;
inline constexpr qsizetype kMaxProfileName = 64;

enum class SegmentKind { Ramp, Step, Soak };
enum class ProfileEnd { Off, Hold };

struct ProfileSegment {
  SegmentKind kind = SegmentKind::Step;
  int temperature = 0;               // °C: where a ramp goes, a step's or a soak's set point
  double rate = 0;                   // a ramp's, °C per minute
  std::chrono::seconds duration{0};  // a soak's
  // A band of its own in °C (0: off for this segment); none: the profile's.
  std::optional<int> holdback;
  bool operator==(const ProfileSegment&) const = default;
};

struct TempProfile {
  QString name;
  std::vector<ProfileSegment> segments;
  int holdback = 0;  // °C either side of the set point; 0: off
  int repeat = 1;
  ProfileEnd end = ProfileEnd::Off;
  bool operator==(const TempProfile&) const = default;
};

// A duration as a profile writes it: "2h", "1h 30min", "90s", whole numbers of d, h, min and
// s added up; a sum past kMaxSoak reads as just past it. None: not of that form (the problem
// is kDurationForm).
std::optional<std::chrono::seconds> ReadDuration(const QString& text);
inline const QString kDurationForm = QStringLiteral("a duration reads as whole d, h, min and s: 2h, 1h 30min");
// "1h 30min", "0s": the form ReadDuration reads.
QString DurationText(std::chrono::seconds duration);

// The band that holds a segment's clock (0: none).
int HoldbackOf(const TempProfile& profile, const ProfileSegment& segment);

// A value the oven cannot follow or the file cannot hold, named for the editor that marks it.
enum class ProfileField { Name, Holdback, Repeat, Segments, Temperature, Rate, Duration };
struct ProfileProblem {
  int segment = 0;  // from 1; 0: the profile's own field
  ProfileField field = ProfileField::Name;
  QString text;  // "a ramp needs a rate above 0 °C/min"
};
// The first problem, in the file's order; none: the profile can run.
std::optional<ProfileProblem> CheckProfile(const TempProfile& profile);
// "segment 2, rate: a ramp needs a rate above 0 °C/min"; "repeat: ..." for the profile's own.
QString ProblemText(const ProfileProblem& problem);

struct ProfileRead {
  std::optional<TempProfile> profile;  // none: refused
  QString problem;                     // "profiles/x.ini not understood: line 7: ..."
  int line = 0;                        // the line refused, 0 when the whole file is
};
// what names the file in a problem. A file read is one CheckProfile accepts.
ProfileRead ParseProfile(const QByteArray& text, const QString& what);
// An ordinary file of at most kProfileFileLimit bytes.
ProfileRead ReadProfileFile(const QString& path);
// The file's text of a profile that CheckProfile accepts; ParseProfile reads it back equal
// (what a segment's kind has no use for, a step's rate, is not written).
QByteArray ProfileFileText(const TempProfile& profile);

// A duration as the file writes it ("2h", "1h 30min": whole d, h, min and s), checked as a soak's
// (above 0, at most kMaxSoak); none with the problem when it is not one. And its text.
struct DurationRead {
  std::optional<std::chrono::seconds> duration;
  QString problem;
};
DurationRead ParseProfileDuration(const QString& text);
QString ProfileDurationText(std::chrono::seconds duration);

// The plan over the profile's own clock (the run's elapsed time less what holdback held). A
// ramp starts from the temperature the segment before ended at; the first segment's ramp
// from startTemp, and a repeat's from the last segment's temperature. The set point is the
// planned path rounded to the nearest whole degree, a half towards the ramp's target: 25 -> 60
// at 5 °C/min reads 25 for the first 6 s, 26 from 6 s, and 60 from 6 min 54 s.
struct ProfilePosition {
  int pass = 0;     // from 0 to repeat - 1
  int segment = 0;  // from 0; a step (no time of its own) is passed at its start
  std::chrono::milliseconds intoSegment{0};
  int setPoint = 0;
  bool finished = false;  // at or past the end: the last set point, pass and segment the last,
                          // intoSegment 0
};
ProfilePosition PositionAt(const TempProfile& profile, int startTemp, std::chrono::milliseconds elapsed);
int SetPointAt(const TempProfile& profile, int startTemp, std::chrono::milliseconds elapsed);
std::chrono::milliseconds TotalDuration(const TempProfile& profile, int startTemp);
// A segment's planned time when it starts from the temperature from.
std::chrono::milliseconds SegmentDuration(const ProfileSegment& segment, int from);
