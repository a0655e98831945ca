/*
 * Turns the bytes of a settings file into numbered key and value pairs, line by line, and stops at
 * the first line it cannot accept. Refusals go through one helper that empties the settings, so a
 * caller gets either the whole file or a problem with its line.
 */
#include "platform/KeyValueText.h"

#include <QRegularExpression>

namespace {
// The text of a line without its comment and outer blanks.
QString WithoutComment(const QString& line) {
  // A mark inside a word stays: "a=b;c" keeps its value whole, while "a=b ;c" becomes "a=b".
  static const QRegularExpression comment(QStringLiteral("(^|\\s)[;#].*$"));
  return QString(line).remove(comment).trimmed();
}

KeyValueText Refused(KeyValueText parsed, int line, const QString& text, const QString& problem) {
  parsed.settings.clear();
  parsed.badLine = line;
  parsed.badText = text;
  parsed.problem = problem;
  return parsed;
}
}  // namespace

QString ShortQuote(const QString& text) {
  constexpr qsizetype kLongest = 40;
  return text.size() <= kLongest ? text : text.left(kLongest) + QStringLiteral("...");
}

KeyValueText ParseKeyValueText(const QByteArray& bytes, const QString& section) {
  KeyValueText parsed;
  const QString header = QLatin1Char('[') + section + QLatin1Char(']');
  bool inSection = section.isEmpty();
  const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    const int number = i + 1;
    const QString text = WithoutComment(lines[i]);
    if (text.isEmpty()) continue;
    if (text.startsWith(QLatin1Char('['))) {
      // The expected header may come again; a different one is refused.
      if (section.isEmpty() || text != header)
        return Refused(parsed, number, text, QStringLiteral("unknown section %1").arg(ShortQuote(text)));
      inSection = true;
      continue;
    }
    if (!inSection) return Refused(parsed, number, text, QStringLiteral("a setting before the %1 section").arg(header));
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // Refuses a missing '=' (-1) and an empty key (0, as in "=5"); "key=" passes with an empty
    // value.
    if (equals <= 0) return Refused(parsed, number, text, QStringLiteral("not a setting (key=value)"));
    parsed.settings.push_back({number, text.left(equals).trimmed(), text.mid(equals + 1).trimmed(), text});
  }
  return parsed;
}
