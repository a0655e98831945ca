#pragma once
// The settings files' plain format (data/mqtt.ini, data/watchdog.ini, the profiles): lines of
// key=value, blanks around either ignored; a comment starts with ';' or '#' at the start of a
// line or after a blank; empty lines are skipped. A file with a section ("[mqtt]") has every
// setting under it; a file without one has no section line at all. A file of several sections
// (a profile's "[profile]" and its "[segment]"s) names each section it opens, and a name may
// come again.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

struct KeyValueSetting {
  int line = 0;  // from 1
  QString key;
  QString value;
  QString text;      // the line without its comment and outer blanks, for a problem's text
  int section = -1;  // index into KeyValueText::sections; -1 in a file without sections
};

struct KeyValueSection {
  int line = 0;  // of its header, from 1
  QString name;  // without brackets
};

struct KeyValueText {
  std::vector<KeyValueSetting> settings;  // in the file's order
  std::vector<KeyValueSection> sections;  // every header, in the file's order
  int badLine = 0;                        // 0: every line understood
  QString badText;                        // that line, as in KeyValueSetting::text
  QString problem;                        // why it is not a setting ("not a setting (key=value)")
};

// section: the one section the file must hold its settings under, without brackets; empty for
// a file of settings alone.
KeyValueText ParseKeyValueText(const QByteArray& bytes, const QString& section = {});

// A file whose settings all stand under sections of the names given (without brackets), each
// opened as often as the file likes.
KeyValueText ParseKeyValueSections(const QByteArray& bytes, const QStringList& names);

// A piece of a file quoted in a problem, cut short: a problem's text stays a line.
QString ShortQuote(const QString& text);
