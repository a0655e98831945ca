// Burn-in temperature profiles: the shipped example read back as written, files not understood
// refused with their line named, values the oven cannot follow refused with their segment and
// field, and the planned set point over a profile's clock.
#include "platform/KeyValueText.h"
#include "runs/Profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Registers both types with Qt's metatype system so that addColumn and QFETCH can carry them
// through the data tables. The macro has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(ProfileField)
Q_DECLARE_METATYPE(TempProfile)

namespace {
// The helpers fill the segment by position: kind, temperature, rate, duration, holdback. A
// reordering of the fields has to be followed here. std::nullopt leaves the segment without a band
// of its own.
ProfileSegment Ramp(int to, double rate) { return {SegmentKind::Ramp, to, rate, seconds(0), std::nullopt}; }
ProfileSegment Step(int to) { return {SegmentKind::Step, to, 0, seconds(0), std::nullopt}; }
// An absent holdback and a holdback of 0 are different inputs: without one the segment takes the
// profile's band, while 0 is a value of its own that has to survive writing and reading.
ProfileSegment Soak(int at, seconds duration, std::optional<int> holdback = std::nullopt) {
  return {SegmentKind::Soak, at, 0, duration, holdback};
}

// Ramp to 60 °C at 5 °C/min, soak 2 h within 3 °C, step down to 25 °C.
TempProfile Example() {
  // After the segments come holdback 0, repeat 1 and the end. Most tests below start from this
  // value, so a change here moves their expected times, texts and segment numbers.
  return {QStringLiteral("Example"), {Ramp(60, 5), Soak(60, std::chrono::hours(2), 3), Step(25)}, 0, 1, ProfileEnd::Off};
}

// A file of the profile section given and the segments given.
QByteArray File(const QByteArray& profile, const QByteArray& segments) {
  return "[profile]\nname = Test\n" + profile + "[segment]\n" + segments;
}

// OVEN_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to the
// next literal at compile time. The folder found does not depend on the directory the test is
// started in.
QString ProfileFolder() { return QStringLiteral(OVEN_SOURCE_DIR "/profiles"); }
}  // namespace

// Qt Test runs a slot once per row of the _data slot of the same name. QVERIFY and QCOMPARE return
// from the slot when they fail, which is why a result is verified before it is dereferenced.
class ProfilesTest : public QObject {
  Q_OBJECT

 private slots:
  // Ties profiles/example.ini to Example() above: a change to one without the other fails here.
  void exampleReadsAsShipped() {
    const ProfileRead read = ReadProfileFile(ProfileFolder() + QStringLiteral("/example.ini"));
    QVERIFY2(read.profile, qPrintable(read.problem));
    QVERIFY(*read.profile == Example());
    // The soak brings its own band of 3; the ramp has none and gets the profile's 0.
    QCOMPARE(HoldbackOf(*read.profile, read.profile->segments[1]), 3);
    QCOMPARE(HoldbackOf(*read.profile, read.profile->segments[0]), 0);
  }

  // Profiles that must come back equal after ProfileFileText and ParseProfile, so whatever the
  // writer puts out the reader has to take without loss.
  void fileTextReadsBackEqual_data() {
    QTest::addColumn<TempProfile>("profile");
    QTest::newRow("example") << Example();
    // The '#' has no blank before it, so it must not be read as the start of a comment, and the
    // degree sign and delta need UTF-8 both ways. The profile band is 5 here so that a segment's
    // own band can differ from it.
    TempProfile every{QStringLiteral("Lot#7: 85 °C, ΔT"), {}, 5, 1000, ProfileEnd::Hold};
    // Covers both ends of the ranges: 0 and 200 °C, 0.01 and 60 °C/min, 1 s and kMaxSoak. The soak
    // with band 0 must not come back as "no band", which would give it the profile's 5; nor can it
    // be written as "holdback = 0", which the reader refuses.
    every.segments = {Ramp(200, 0.01), Ramp(0, 60), Ramp(85, 2.5), Soak(85, seconds(90061), 0), Soak(0, seconds(1), 50),
                      Step(200), Soak(200, kMaxSoak)};
    QTest::newRow("every form and extreme") << every;
  }
  void fileTextReadsBackEqual() {
    QFETCH(TempProfile, profile);
    // CheckProfile returns a problem or nothing, so an empty result means the profile is accepted.
    // Checked first, so that a failure further down points at the writing or reading.
    QVERIFY(!CheckProfile(profile));
    const QByteArray text = ProfileFileText(profile);
    const ProfileRead read = ParseProfile(text, QStringLiteral("written"));
    QVERIFY2(read.profile, qPrintable(read.problem + QLatin1Char('\n') + QString::fromUtf8(text)));
    QVERIFY(*read.profile == profile);
  }

  // Pins the wording of the file, which the round trip alone would not notice. 90061 s is 86400 +
  // 3600 + 60 + 1, hence "1d 1h 1min 1s", and the holdback must follow directly on its soak.
  void writtenTextIsReadable() {
    TempProfile p = Example();
    p.segments[1].duration = seconds(90061);
    p.segments[0].rate = 0.5;
    const QByteArray text = ProfileFileText(p);
    QVERIFY2(text.contains("ramp = 60 at 0.5/min\n"), text.constData());
    QVERIFY2(text.contains("soak = 60 for 1d 1h 1min 1s\nholdback = 3\n"), text.constData());
    QVERIFY2(text.contains("step = 25\n"), text.constData());
  }

  // Files the reader cannot take: the problem names the file and the line refused.
  void notUnderstood_data() {
    QTest::addColumn<QByteArray>("text");
    // Counted from 1; 0 stands for a problem that belongs to no line, and the message then names
    // none.
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    QTest::newRow("empty") << QByteArray() << 0 << "no [profile] section";
    QTest::newRow("setting before a section") << QByteArray("; x\nname = X\n") << 2 << "a setting before the first section";
    QTest::newRow("segment first") << QByteArray("[segment]\nstep = 25\n[profile]\nname = X\n") << 1 << "the [profile] section comes first";
    QTest::newRow("second profile") << File("", "step = 25\n[profile]\n") << 5 << "a second [profile] section";
    QTest::newRow("unknown section") << File("", "step = 25\n[segments]\n") << 5 << "unknown section [segments]";
    QTest::newRow("not key=value") << File("", "step 25\n") << 4 << "not a setting (key=value)";
    QTest::newRow("no name") << QByteArray("\n[profile]\nrepeat = 2\n[segment]\nstep = 25\n") << 2 << "the [profile] section needs a name";
    QTest::newRow("no segment") << QByteArray("[profile]\nname = X\n") << 1 << "a profile needs at least one segment";
    QTest::newRow("name twice") << File("name = Y\n", "step = 25\n") << 3 << "name is given twice in [profile]";
    QTest::newRow("unknown profile setting") << File("colour = red\n", "step = 25\n") << 3 << "unknown setting \"colour\" in [profile]";
    QTest::newRow("unknown segment setting") << File("", "step = 25\nrate = 5/min\n") << 5 << "unknown setting \"rate\" in [segment]";
    QTest::newRow("segment of nothing") << File("", "holdback = 3\n[segment]\nstep = 25\n") << 3 << "a segment needs a ramp, step or soak";
    QTest::newRow("segment of two") << File("", "ramp = 60 at 5/min\nsoak = 60 for 1h\n") << 5 << "a segment is one ramp, step or soak";
    QTest::newRow("holdback twice") << File("", "step = 25\nholdback = 2\nholdback = 3\n") << 6 << "holdback is given twice in [segment]";
    QTest::newRow("ramp without rate") << File("", "ramp = 60\n") << 4 << "a ramp reads <°C> at <rate>/min";
    QTest::newRow("rate without unit") << File("", "ramp = 60 at 5\n") << 4 << "a rate reads as °C per minute";
    QTest::newRow("rate per hour") << File("", "ramp = 60 at 5/h\n") << 4 << "a rate reads as °C per minute";
    // 1e1 would be 10 and within the limits; it is the notation that is refused. The rows here are
    // about form, those of limits about value.
    QTest::newRow("rate in exponent") << File("", "ramp = 60 at 1e1/min\n") << 4 << "a rate reads as °C per minute";
    QTest::newRow("fraction of a degree") << File("", "ramp = 60.5 at 5/min\n") << 4 << "a temperature is a whole number of °C";
    QTest::newRow("step in words") << File("", "step = warm\n") << 4 << "a temperature is a whole number of °C";
    QTest::newRow("soak without duration") << File("", "soak = 60 for\n") << 4 << "a soak reads <°C> for <duration>";
    QTest::newRow("soak in hours spelt out") << File("", "soak = 60 for 2 hours\n") << 4 << "a duration reads as whole d, h, min and s";
    // Minutes are written "min"; a bare "m" is not taken as a short form.
    QTest::newRow("soak in minutes as m") << File("", "soak = 60 for 90m\n") << 4 << "a duration reads as whole d, h, min and s";
    QTest::newRow("soak of a fraction") << File("", "soak = 60 for 1.5h\n") << 4 << "a duration reads as whole d, h, min and s";
    QTest::newRow("holdback fraction") << File("holdback = 2.5\n", "step = 25\n") << 3 << "a holdback band is a whole number of °C, or off";
    QTest::newRow("repeat in words") << File("repeat = twice\n", "step = 25\n") << 3 << "repeat is a whole number";
    QTest::newRow("end unknown") << File("end = cool\n", "step = 25\n") << 3 << "end is off or hold";
    // The words are case-sensitive.
    QTest::newRow("end upper case") << File("end = OFF\n", "step = 25\n") << 3 << "end is off or hold";
  }
  // ParseProfile works on the bytes given; the path is only a label for the message, so no such
  // file has to exist.
  void notUnderstood() {
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, problem);
    const ProfileRead read = ParseProfile(text, QStringLiteral("profiles/x.ini"));
    QVERIFY(!read.profile);
    QCOMPARE(read.line, line);
    const QString where = line > 0 ? QStringLiteral("line %1: ").arg(line) : QString();
    const QString expected = QStringLiteral("profiles/x.ini not understood: ") + where + problem;
    // Only the beginning is compared, so a message may go on after the words in the table. The
    // whole message is printed when it differs.
    QVERIFY2(read.problem.startsWith(expected), qPrintable(read.problem + QStringLiteral("\nexpected: ") + expected));
  }

  // Values the oven cannot follow, refused at their line; the extremes allowed are read.
  void limits_data() {
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QByteArray>("segment");
    QTest::addColumn<QString>("problem");  // empty: read
    const QString setPoint = QStringLiteral("a set point is from 0 to 200 °C");
    QTest::newRow("set point 0") << QByteArray() << QByteArray("step = 0") << QString();
    QTest::newRow("set point 200") << QByteArray() << QByteArray("step = 200") << QString();
    QTest::newRow("set point 201") << QByteArray() << QByteArray("step = 201") << setPoint;
    QTest::newRow("set point -1") << QByteArray() << QByteArray("ramp = -1 at 5/min") << setPoint;
    // Too large for a 64-bit integer, yet still a whole number: it must be refused for its range
    // and not as something unreadable.
    QTest::newRow("set point past 64 bits") << QByteArray() << QByteArray("soak = 99999999999999999999 for 1h") << setPoint;
    // 4294967356 cut to 32 bits is 60, a valid set point, so the range has to be checked before
    // the value is narrowed to int.
    QTest::newRow("set point 2^32 + 60") << QByteArray() << QByteArray("step = 4294967356") << setPoint;
    QTest::newRow("rate 0") << QByteArray() << QByteArray("ramp = 60 at 0/min") << "a ramp needs a rate above 0 °C/min";
    QTest::newRow("rate -5") << QByteArray() << QByteArray("ramp = 60 at -5/min") << "a ramp needs a rate above 0 °C/min";
    QTest::newRow("rate 0.009") << QByteArray() << QByteArray("ramp = 60 at 0.009/min") << "a ramp's rate is at least 0.01 °C/min";
    QTest::newRow("rate 0.01") << QByteArray() << QByteArray("ramp = 60 at 0.01/min") << QString();
    QTest::newRow("rate 60") << QByteArray() << QByteArray("ramp = 60 at 60/min") << QString();
    QTest::newRow("rate 60.5") << QByteArray() << QByteArray("ramp = 60 at 60.5/min") << "a ramp's rate is at most 60 °C/min";
    // 400 nines are beyond the largest double (about 1.8e308). The failed or infinite conversion
    // must still end as "too fast", not as a rate that cannot be read.
    QTest::newRow("rate of 400 digits") << QByteArray() << "ramp = 60 at " + QByteArray(400, '9') + "/min" << "a ramp's rate is at most 60 °C/min";
    QTest::newRow("soak 0") << QByteArray() << QByteArray("soak = 60 for 0h 0min") << "a soak needs a duration above 0";
    QTest::newRow("soak 1 s") << QByteArray() << QByteArray("soak = 60 for 1s") << QString();
    // A unit may exceed its usual range: 59min 60s counts as a full hour, so the sum is exactly 30
    // days and just allowed.
    QTest::newRow("soak 30 days") << QByteArray() << QByteArray("soak = 60 for 29d 23h 59min 60s") << QString();
    QTest::newRow("soak 30 days 1 s") << QByteArray() << QByteArray("soak = 60 for 30d 1s") << "a soak lasts at most 30 days";
    // 18446744073709551616 is 2^64 and would wrap to 0 in 64 bits, giving the wrong message or a
    // short soak.
    QTest::newRow("soak of 2^64 s") << QByteArray() << QByteArray("soak = 60 for 18446744073709551616s") << "a soak lasts at most 30 days";
    // The number of days fits in 64 bits, but multiplied by 86400 it just passes 2^63 - 1. The
    // overflow has to be caught at the conversion to seconds, not only while the digits are read.
    QTest::newRow("soak past 64 bits in days") << QByteArray() << QByteArray("soak = 60 for 106751991167301d 1h") << "a soak lasts at most 30 days";
    // 0 means "no band" inside the program, but a file has to say "off" for it.
    QTest::newRow("holdback 0") << QByteArray("holdback = 0\n") << QByteArray("step = 25") << "a holdback band is from 1 to 50 °C, or off";
    QTest::newRow("holdback -3") << QByteArray() << QByteArray("step = 25\nholdback = -3") << "a holdback band is from 1 to 50 °C, or off";
    QTest::newRow("holdback 50") << QByteArray("holdback = 50\n") << QByteArray("step = 25\nholdback = 1") << QString();
    QTest::newRow("holdback 51") << QByteArray() << QByteArray("step = 25\nholdback = 51") << "a holdback band is from 1 to 50 °C, or off";
    QTest::newRow("repeat 0") << QByteArray("repeat = 0\n") << QByteArray("step = 25") << "repeat is from 1 to 1000";
    QTest::newRow("repeat 1000") << QByteArray("repeat = 1000\n") << QByteArray("step = 25") << QString();
    QTest::newRow("repeat 1001") << QByteArray("repeat = 1001\n") << QByteArray("step = 25") << "repeat is from 1 to 1000";
  }
  // Runs accepted and refused values through the same reader; an empty problem marks a row that
  // must be read.
  void limits() {
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, segment);
    QFETCH(QString, problem);
    // The refused value stands on the file's last line.
    const QByteArray text = File(profile, segment + "\n");
    const ProfileRead read = ParseProfile(text, QStringLiteral("p.ini"));
    if (problem.isEmpty()) {
      QVERIFY2(read.profile, qPrintable(read.problem));
      // The reader and the check used for edited profiles have to agree on the extremes that are
      // allowed.
      QVERIFY(!CheckProfile(*read.profile));
      return;
    }
    QVERIFY(!read.profile);
    const int line = profile.isEmpty() ? static_cast<int>(text.count('\n')) : 3;
    QCOMPARE(read.problem, QStringLiteral("p.ini not understood: line %1: %2").arg(line).arg(problem));
  }

  void nameLimits_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("problem");
    QTest::newRow("64 characters") << QByteArray(64, 'n') << QString();
    QTest::newRow("65 characters") << QByteArray(65, 'n') << "a name has at most 64 characters";
    // Each é takes two bytes in UTF-8, 128 in all, so this row fails if the limit is applied to
    // bytes instead of characters.
    QTest::newRow("64 characters of two bytes") << QString(64, QChar(0xe9)).toUtf8() << QString();
    QTest::newRow("a tab inside") << QByteArray("a\tb") << "a name holds no control characters";
    // C2 85 is U+0085 in UTF-8. The literal is split because 'b' is a hex digit and would
    // otherwise be taken into the \x85 escape.
    QTest::newRow("a C1 control inside") << QByteArray("a\xc2\x85" "b") << "a name holds no control characters";
    QTest::newRow("a delete inside") << QByteArray("a\x7f") << "a name holds no control characters";
    QTest::newRow("a comment cut off") << QByteArray("a #1") << QString();  // read as "a"
    // Without a blank before it the '#' belongs to the name.
    QTest::newRow("a hash inside") << QByteArray("Lot#1") << QString();
  }
  void nameLimits() {
    QFETCH(QByteArray, name);
    QFETCH(QString, problem);
    const ProfileRead read = ParseProfile("[profile]\nname = " + name + "\n[segment]\nstep = 25\n", QStringLiteral("p.ini"));
    if (problem.isEmpty()) {
      QVERIFY2(read.profile, qPrintable(read.problem));
      QVERIFY(!CheckProfile(*read.profile));
      return;
    }
    QCOMPARE(read.problem, QStringLiteral("p.ini not understood: line 2: ") + problem);
  }

  void segmentCountLimit() {
    QByteArray segments;
    for (int i = 0; i < kMaxSegments; ++i) segments += "[segment]\nstep = 25\n";
    const QByteArray file = "[profile]\nname = Many\n" + segments;
    const ProfileRead most = ParseProfile(file, QStringLiteral("p.ini"));
    QVERIFY2(most.profile, qPrintable(most.problem));
    QCOMPARE(most.profile->segments.size(), std::size_t(kMaxSegments));
    const ProfileRead more = ParseProfile(file + "[segment]\nstep = 25\n", QStringLiteral("p.ini"));
    QCOMPARE(more.problem, QStringLiteral("p.ini not understood: line %1: a profile has at most 1000 segments").arg(3 + 2 * kMaxSegments));
  }

  // The editor's profile refused with the segment and field to mark.
  void checkNamesSegmentAndField_data() {
    // Selects the case of the switch below that spoils one copy of Example().
    QTest::addColumn<int>("change");
    // Counted from 1 as the user sees it; 0 stands for the profile itself. PositionAt, by
    // contrast, counts segments from 0.
    QTest::addColumn<int>("segment");
    QTest::addColumn<ProfileField>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("no name") << 0 << 0 << ProfileField::Name << "name: a profile needs a name";
    // Such a name would be cut at the ';' when its file is read back. A parsed name can no longer
    // show this, so it has to be refused before writing.
    QTest::newRow("name with a comment") << 1 << 0 << ProfileField::Name
                                         << "name: a name holds no ';' or '#' after a blank (the file reads a comment there)";
    QTest::newRow("name with outer blanks") << 2 << 0 << ProfileField::Name << "name: a name has no blanks at its ends";
    QTest::newRow("profile band") << 3 << 0 << ProfileField::Holdback << "holdback: a holdback band is from 1 to 50 °C, or off";
    QTest::newRow("repeat") << 4 << 0 << ProfileField::Repeat << "repeat: repeat is from 1 to 1000";
    QTest::newRow("no segments") << 5 << 0 << ProfileField::Segments << "segments: a profile needs at least one segment";
    QTest::newRow("rate") << 6 << 1 << ProfileField::Rate << "segment 1, rate: a ramp needs a rate above 0 °C/min";
    QTest::newRow("soak") << 7 << 2 << ProfileField::Duration << "segment 2, duration: a soak lasts at most 30 days";
    QTest::newRow("segment band") << 8 << 2 << ProfileField::Holdback << "segment 2, holdback: a holdback band is from 1 to 50 °C, or off";
    QTest::newRow("step") << 9 << 3 << ProfileField::Temperature << "segment 3, temperature: a set point is from 0 to 200 °C";
    // Segments 1 and 3 are both wrong; only the first in order is reported.
    QTest::newRow("the first of two") << 10 << 1 << ProfileField::Temperature << "segment 1, temperature: a set point is from 0 to 200 °C";
  }
  void checkNamesSegmentAndField() {
    QFETCH(int, change);
    QFETCH(int, segment);
    QFETCH(ProfileField, field);
    QFETCH(QString, text);
    TempProfile p = Example();
    switch (change) {
      case 0: p.name.clear(); break;
      case 1: p.name = QStringLiteral("Hot ;soak"); break;
      case 2: p.name = QStringLiteral("Hot "); break;
      // Has to be a value other than 0, since 0 means that no band is set.
      case 3: p.holdback = -2; break;
      case 4: p.repeat = 1001; break;
      case 5: p.segments.clear(); break;
      // Index 0 here is "segment 1" in the expected text.
      case 6: p.segments[0].rate = 0; break;
      case 7: p.segments[1].duration = kMaxSoak + seconds(1); break;
      case 8: p.segments[1].holdback = 51; break;
      case 9: p.segments[2].temperature = 201; break;
      case 10: p.segments[0].temperature = -1, p.segments[2].temperature = 201; break;
    }
    const std::optional<ProfileProblem> problem = CheckProfile(p);
    QVERIFY(problem);
    QCOMPARE(problem->segment, segment);
    QCOMPARE(problem->field, field);
    QCOMPARE(ProblemText(*problem), text);
  }

  void fileProblems() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    QVERIFY(!ReadProfileFile(missing).profile);
    // Only the start is fixed; the wording after it is left open.
    QVERIFY(ReadProfileFile(missing).problem.startsWith(missing + QStringLiteral(" cannot be read")));
    QCOMPARE(ReadProfileFile(dir.path()).problem, dir.path() + QStringLiteral(" is not a file"));
    const QString large = dir.filePath(QStringLiteral("large.ini"));
    QFile file(large);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray text = ProfileFileText(Example());
    // Brings the file to kProfileFileLimit + 1 bytes. Blank lines keep it a valid profile, so its
    // size is the only reason to refuse it.
    file.write(text + QByteArray(kProfileFileLimit - text.size() + 1, '\n'));
    // Closing flushes the buffered text; before that the reader could see a shorter file.
    file.close();
    QCOMPARE(ReadProfileFile(large).problem, large + QStringLiteral(" is larger than 65536 bytes"));
    // Cuts off the one newline too many: a file of exactly the limit is still read.
    QVERIFY(file.resize(kProfileFileLimit));
    QVERIFY(ReadProfileFile(large).profile);
  }

  // The example from 25 °C: 7 min of ramp (35 °C at 5 °C/min), 2 h of soak, the step at the end.
  void setPointOfTheExample_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("setPoint");
    // Index from 0 of the segment in force.
    QTest::addColumn<int>("segment");
    QTest::addColumn<bool>("finished");
    // A time before the start is held at the start.
    QTest::newRow("before the start") << qint64(-5000) << 25 << 0 << false;
    QTest::newRow("start") << qint64(0) << 25 << 0 << false;
    // At 5 °C/min a degree takes 12000 ms, so the rounded set point changes 6000 ms into it: 5999
    // ms still gives 25, 6000 ms is 25.5 and gives 26.
    QTest::newRow("just before half a degree") << qint64(5999) << 25 << 0 << false;
    QTest::newRow("half a degree") << qint64(6000) << 26 << 0 << false;
    // 210000 / 12000 = 17.5 degrees, so 42.5 is shown as 43.
    QTest::newRow("mid-ramp, a half") << qint64(210000) << 43 << 0 << false;
    QTest::newRow("mid-ramp") << qint64(240000) << 45 << 0 << false;
    QTest::newRow("last degree but a half") << qint64(413999) << 59 << 0 << false;
    QTest::newRow("last half degree") << qint64(414000) << 60 << 0 << false;
    // The ramp's 35 degrees take 35 * 12000 = 420000 ms. A moment on the boundary already belongs
    // to the next segment.
    QTest::newRow("soak starts") << qint64(420000) << 60 << 1 << false;
    QTest::newRow("soak ends") << qint64(7619999) << 60 << 1 << false;
    // 420000 + 7200000 ms. The step takes no time, so the profile is finished at the moment the
    // step is reached, and its 25 °C stays the set point from then on.
    QTest::newRow("step at the end") << qint64(7620000) << 25 << 2 << true;
    QTest::newRow("a day later") << qint64(86400000) << 25 << 2 << true;
  }
  void setPointOfTheExample() {
    QFETCH(qint64, ms);
    QFETCH(int, setPoint);
    QFETCH(int, segment);
    QFETCH(bool, finished);
    const ProfilePosition at = PositionAt(Example(), 25, milliseconds(ms));
    QCOMPARE(at.setPoint, setPoint);
    // SetPointAt and PositionAt are separate entry points and must give the same set point.
    QCOMPARE(SetPointAt(Example(), 25, milliseconds(ms)), setPoint);
    QCOMPARE(at.segment, segment);
    QCOMPARE(at.finished, finished);
    QCOMPARE(at.pass, 0);
    QCOMPARE(TotalDuration(Example(), 25), milliseconds(7620000));
  }

  void rampFromTheStartTemperature() {
    // From a chamber already hotter than the target the first ramp goes down at the same rate.
    QCOMPARE(TotalDuration(Example(), 80), minutes(4) + std::chrono::hours(2));
    // From 80 to 60 at 5 °C/min takes 4 min; after 2 of them the set point is 80 - 10 = 70.
    QCOMPARE(SetPointAt(Example(), 80, minutes(2)), 70);
    // At the target already: the ramp takes no time.
    QCOMPARE(TotalDuration(Example(), 60), std::chrono::hours(2));
    // A ramp of no length is passed at once, so the soak is in force from time 0.
    QCOMPARE(PositionAt(Example(), 60, milliseconds(0)).segment, 1);
  }

  void rampDownwards_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("setPoint");
    // 100 -> 40 at 2 °C/min: 30 min, a degree each 30 s.
    QTest::newRow("start") << qint64(0) << 100;
    QTest::newRow("just before half a degree") << qint64(14999) << 100;
    // 99.5 is shown as 99 and not 100: a half goes in the direction of travel, as 25.5 goes to 26
    // on the way up. Rounding the temperature itself with std::lround would fail here.
    QTest::newRow("half a degree down") << qint64(15000) << 99;
    QTest::newRow("mid-ramp") << qint64(900000) << 70;
    // 59.5 degrees down from 100 is 40.5, shown as 40 half a degree before the end.
    QTest::newRow("last half degree") << qint64(1785000) << 40;
    QTest::newRow("end") << qint64(1800000) << 40;
  }
  void rampDownwards() {
    QFETCH(qint64, ms);
    QFETCH(int, setPoint);
    const TempProfile p{QStringLiteral("Down"), {Ramp(40, 2)}, 0, 1, ProfileEnd::Hold};
    QCOMPARE(SetPointAt(p, 100, milliseconds(ms)), setPoint);
    QCOMPARE(TotalDuration(p, 100), minutes(30));
  }

  // Three passes from 20 °C: up to 80 at 10/min, 10 min there, down to 30 at 5/min. The first
  // pass ramps 60 °C (6 min), the later ones from 30 °C (5 min): 26 + 25 + 25 min.
  void repeats_data() {
    QTest::addColumn<qint64>("minutes10");  // tenths of a minute
    QTest::addColumn<int>("pass");
    QTest::addColumn<int>("segment");
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<bool>("finished");
    QTest::newRow("first ramp's middle") << qint64(30) << 0 << 0 << 50 << false;
    // 21 min is 5 min into the last ramp, which starts at 6 + 10 = 16 min: 80 - 5 * 5 = 55.
    QTest::newRow("first pass's last ramp") << qint64(210) << 0 << 2 << 55 << false;
    QTest::newRow("second pass starts from 30") << qint64(260) << 1 << 0 << 30 << false;
    // 28.5 min is 2.5 min into the second pass: 30 + 2.5 * 10 = 55. Starting again from 20 would
    // give 45.
    QTest::newRow("second pass's ramp") << qint64(285) << 1 << 0 << 55 << false;
    QTest::newRow("second pass's soak") << qint64(320) << 1 << 1 << 80 << false;
    QTest::newRow("third pass starts") << qint64(510) << 2 << 0 << 30 << false;
    // The third pass starts at 51 min and its soak ends at 51 + 5 + 10 = 66, so 65.9 is the last
    // tenth of it.
    QTest::newRow("third pass's soak ends") << qint64(659) << 2 << 1 << 80 << false;
    // Once finished, the position stays on the last pass and segment and does not move on to a
    // pass 3.
    QTest::newRow("end") << qint64(760) << 2 << 2 << 30 << true;
    QTest::newRow("past the end") << qint64(10000) << 2 << 2 << 30 << true;
  }
  void repeats() {
    QFETCH(qint64, minutes10);
    QFETCH(int, pass);
    QFETCH(int, segment);
    QFETCH(int, setPoint);
    QFETCH(bool, finished);
    const TempProfile p{QStringLiteral("Cycles"), {Ramp(80, 10), Soak(80, minutes(10)), Ramp(30, 5)}, 2, 3, ProfileEnd::Off};
    QCOMPARE(TotalDuration(p, 20), minutes(76));
    // A tenth of a minute is 6000 ms.
    const ProfilePosition at = PositionAt(p, 20, milliseconds(minutes10 * 6000));
    QCOMPARE(at.pass, pass);
    QCOMPARE(at.segment, segment);
    QCOMPARE(at.setPoint, setPoint);
    QCOMPARE(at.finished, finished);
  }

  void stepsTakeNoTime() {
    // A step is passed at its start: its set point holds from then, under the next segment.
    const TempProfile p{QStringLiteral("Steps"), {Step(40), Soak(40, minutes(1)), Step(90), Step(70), Soak(70, minutes(1))}, 0, 2,
                        ProfileEnd::Hold};
    // Only the two soaks count: 2 min a pass, two passes.
    QCOMPARE(TotalDuration(p, 20), minutes(4));
    QCOMPARE(PositionAt(p, 20, milliseconds(0)).segment, 1);
    QCOMPARE(SetPointAt(p, 20, milliseconds(0)), 40);
    // At 1 min the first soak ends and both steps are passed in the same instant, so the set point
    // goes from 40 to 70 and the 90 is never in force.
    QCOMPARE(PositionAt(p, 20, minutes(1)).segment, 4);
    QCOMPARE(SetPointAt(p, 20, minutes(1)), 70);
    // The end of the first pass is the start of the second, whose step to 40 is again passed at
    // once.
    QCOMPARE(PositionAt(p, 20, minutes(2)).pass, 1);
    QCOMPARE(SetPointAt(p, 20, minutes(2)), 40);
    // A profile without any duration is finished at time 0, with the last step's set point and the
    // last of its 1000 passes, counted from 0.
    const TempProfile stepsOnly{QStringLiteral("Only"), {Step(40), Step(30)}, 0, 1000, ProfileEnd::Hold};
    QCOMPARE(TotalDuration(stepsOnly, 20), milliseconds(0));
    const ProfilePosition end = PositionAt(stepsOnly, 20, milliseconds(0));
    QVERIFY(end.finished);
    QCOMPARE(end.setPoint, 30);
    QCOMPARE(end.pass, 999);
  }

  void longestProfileKeepsItsClock() {
    // The most a profile can plan: every segment a soak of 30 days, a thousand times.
    TempProfile p{QStringLiteral("Longest"), std::vector<ProfileSegment>(kMaxSegments, Soak(200, kMaxSoak)), 0, kMaxRepeat,
                  ProfileEnd::Hold};
    // From 0 to 200 °C at 0.01 °C/min is 20000 min, the slowest ramp allowed.
    p.segments.front() = Ramp(200, kMinRampRate);
    QVERIFY(!CheckProfile(p));
    const milliseconds pass = minutes(20000) + (kMaxSegments - 1) * std::chrono::duration_cast<milliseconds>(kMaxSoak);
    // Later passes start at the 200 °C the soaks held, so their ramp takes no time. In all this
    // comes to about 2.6e15 ms, far past 32 bits but within 64.
    const milliseconds later = (kMaxSegments - 1) * std::chrono::duration_cast<milliseconds>(kMaxSoak);
    QCOMPARE(TotalDuration(p, 0), pass + (kMaxRepeat - 1) * later);
    // One millisecond before the end must still fall in the last soak of the last pass; any
    // rounding in the long sum would show here.
    const ProfilePosition last = PositionAt(p, 0, TotalDuration(p, 0) - milliseconds(1));
    QCOMPARE(last.pass, kMaxRepeat - 1);
    QCOMPARE(last.segment, kMaxSegments - 1);
    // 10000 min at 0.01 °C/min is half of the ramp, 100 °C.
    QCOMPARE(SetPointAt(p, 0, minutes(10000)), 100);
  }

  // The settings files' sections: every setting knows the section it stands under.
  void keyValueSections() {
    const KeyValueText parsed =
        ParseKeyValueSections("[a]\nx = 1\n\n[b]\n[a] ; again\ny = 2\n", {QStringLiteral("a"), QStringLiteral("b")});
    QCOMPARE(parsed.badLine, 0);
    // A section named again gets an entry of its own; it is not merged with the first.
    QCOMPARE(parsed.sections.size(), std::size_t(3));
    QCOMPARE(parsed.sections[2].line, 5);
    QCOMPARE(parsed.sections[2].name, QStringLiteral("a"));
    QCOMPARE(parsed.settings.size(), std::size_t(2));
    QCOMPARE(parsed.settings[0].section, 0);
    // The index points into sections, so y belongs to the second [a] at 2, not to the first one at
    // 0.
    QCOMPARE(parsed.settings[1].section, 2);
    QCOMPARE(ParseKeyValueSections("[c]\n", {QStringLiteral("a")}).problem, QStringLiteral("unknown section [c]"));
    // A header without its closing bracket is quoted as it stands.
    QCOMPARE(ParseKeyValueSections("[a\n", {QStringLiteral("a")}).problem, QStringLiteral("unknown section [a"));
    // One section named: as before, a second header of it is taken and another refused.
    QCOMPARE(ParseKeyValueText("[mqtt]\nhost=a\n[mqtt]\nport=1\n", QStringLiteral("mqtt")).settings.size(), std::size_t(2));
    QCOMPARE(ParseKeyValueText("host=a\n[mqtt]\n", QStringLiteral("mqtt")).problem, QStringLiteral("a setting before the [mqtt] section"));
    // With no section named, a header is refused at its line.
    QCOMPARE(ParseKeyValueText("heartbeat=on\n[x]\n").badLine, 2);
    // -1 marks a setting that stands under no section; it must not be used as an index.
    QCOMPARE(ParseKeyValueText("heartbeat=on\n").settings[0].section, -1);
  }
};

// Supplies main() and runs the slots. The moc output is included after it because the Q_OBJECT
// class is defined in this .cpp and not in a header.
QTEST_MAIN(ProfilesTest)
#include "test_profiles.moc"
