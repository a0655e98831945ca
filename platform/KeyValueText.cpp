/*
 * Turns the bytes of a settings file into numbered settings and sections, stopping at the first
 * line it cannot accept. Both public parsers give Parse the section names allowed and the problem
 * text for a setting that comes too early. A bad line leaves through Refused, which drops what was
 * read so far, so a caller never gets half a file.
 */
#include "platform/KeyValueText.h"

#include <QRegularExpression>

namespace {
// The text of a line without its comment and outer blanks.
QString WithoutComment(const QString& line) {
  // The mark counts only at the start or after a blank: "t=a#b # note" becomes "t=a#b".
  static const QRegularExpression comment(QStringLiteral("(^|\\s)[;#].*$"));
  return QString(line).remove(comment).trimmed();
}

KeyValueText Refused(KeyValueText parsed, int line, const QString& text, const QString& problem) {
  parsed.settings.clear();
  parsed.sections.clear();
  parsed.badLine = line;
  parsed.badText = text;
  parsed.problem = problem;
  return parsed;
}

// names: the sections allowed, empty for a file without any; outside: the problem of a
// setting before the first section.
KeyValueText Parse(const QByteArray& bytes, const QStringList& names, const QString& outside) {
  KeyValueText parsed;
  const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    const int number = i + 1;
    const QString text = WithoutComment(lines[i]);
    if (text.isEmpty()) continue;
    if (text.startsWith(QLatin1Char('['))) {
      // A header without its closing bracket, or "[]", gives an empty name and is refused.
      const QString name = text.endsWith(QLatin1Char(']')) ? text.mid(1, text.size() - 2) : QString();
      if (name.isEmpty() || !names.contains(name))
        return Refused(parsed, number, text, QStringLiteral("unknown section %1").arg(ShortQuote(text)));
      parsed.sections.push_back({number, name});
      continue;
    }
    if (!names.isEmpty() && parsed.sections.empty()) return Refused(parsed, number, text, outside);
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // Refuses a missing '=' (-1) and an empty key (0). The first '=' splits, so "a=b=c" has the
    // value "b=c".
    if (equals <= 0) return Refused(parsed, number, text, QStringLiteral("not a setting (key=value)"));
    const int section = static_cast<int>(parsed.sections.size()) - 1;
    parsed.settings.push_back({number, text.left(equals).trimmed(), text.mid(equals + 1).trimmed(), text, section});
  }
  return parsed;
}
}  // namespace

QString ShortQuote(const QString& text) {
  constexpr qsizetype kLongest = 40;
  return text.size() <= kLongest ? text : text.left(kLongest) + QStringLiteral("...");
}

KeyValueText ParseKeyValueText(const QByteArray& bytes, const QString& section) {
  // With no names every header is refused, and the early-setting text is never used.
  if (section.isEmpty()) return Parse(bytes, {}, {});
  return Parse(bytes, {section}, QStringLiteral("a setting before the [%1] section").arg(section));
}

KeyValueText ParseKeyValueSections(const QByteArray& bytes, const QStringList& names) {
  return Parse(bytes, names, QStringLiteral("a setting before the first section"));
}
