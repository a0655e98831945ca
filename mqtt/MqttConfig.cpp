/*
 * Turns the MQTT settings file into a checked configuration or a text saying why it was refused.
 * Parsing applies the settings one by one, then checks what depends on several of them and fills
 * in a missing oven_id from the host name. ReadMqttConfig adds the file access around this and
 * reads the password last, from its own file. Inside, the first problem throws Failure; the two
 * public read functions catch it and return its text.
 */
#include "mqtt/MqttConfig.h"

#include "platform/KeyValueText.h"
#include "platform/SmallFile.h"

#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Thrown by the helpers here and caught in ParseMqttConfig and ReadMqttConfig, so it does not
// reach their callers.
struct Failure {
  QString text;
};

bool IsHostName(const QString& value) {
  static const QRegularExpression blankOrControl(QStringLiteral("[\\s\\x00-\\x1f\\x7f]"));
  return !value.isEmpty() && !value.contains(blankOrControl);
}

// Returns an empty text when the file is acceptable. The owner is checked first, then the bits for
// others: mode 640 passes, while 644 is refused and shown in octal as "644". Any permission for
// others is enough to refuse, not just reading.
QString ModeProblem(const QString& what, const struct stat& st) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return QStringLiteral("%1 belongs to another user (uid %2); it must belong to the user the program runs as, or to root").arg(what).arg(st.st_uid);
  if ((st.st_mode & S_IRWXO) == 0) return {};
  return QStringLiteral("%1 may be read by every user (mode %2); allow only its owner and group (chmod 640)")
      .arg(what)
      .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
}

// The password file's first line; refused when it is not an ordinary file of its own (a
// symbolic link is not followed), or when others than its owner and group may read it, both
// checked on the file opened.
QString ReadPassword(const QString& path) {
  const QString what = QStringLiteral("password_file %1").arg(path);
  SmallFileRules rules;
  rules.limit = kPasswordFileLimit;
  rules.followLinks = false;
  rules.check = [what](const struct stat& st) { return ModeProblem(what, st); };
  const SmallFileRead read = ReadSmallFile(path, what, rules);
  if (!read.problem.isEmpty()) throw Failure{read.problem};
  // No value means a NUL byte in the line, an empty value means an empty line; each gets its own
  // message.
  const std::optional<QString> password = PasswordOf(read.bytes);
  if (!password) throw Failure{QStringLiteral("%1 holds a NUL byte on its first line").arg(what)};
  if (password->isEmpty()) throw Failure{QStringLiteral("%1 is empty").arg(what)};
  return *password;
}

// Checks and stores one setting; the line number is used only for the message. An unknown key is
// an error, so a misspelt name is reported instead of leaving a default silently in force.
void Apply(MqttConfig& c, const QString& key, const QString& value, int line) {
  const auto where = [line](const QString& what) { return Failure{QStringLiteral("line %1: %2").arg(line).arg(what)}; };
  if (key == QLatin1String("host")) {
    if (!IsHostName(value)) throw where(QStringLiteral("host is not a host name"));
    c.host = value;
  } else if (key == QLatin1String("port")) {
    bool ok = false;
    c.port = value.toInt(&ok);
    // The value is already stored when the range is checked, but the throw abandons the whole
    // configuration, so a bad port never leaves Parse.
    if (!ok || c.port < 1 || c.port > 65535) throw where(QStringLiteral("port is not a number from 1 to 65535"));
  } else if (key == QLatin1String("oven_id")) {
    if (!IsValidOvenId(value)) throw where(QStringLiteral("oven_id may hold letters, digits, '.', '_' and '-' only (at most 64)"));
    c.ovenId = value;
  } else if (key == QLatin1String("username")) {
    c.username = value;
  } else if (key == QLatin1String("password_file")) {
    c.passwordFile = value;
  } else if (key == QLatin1String("cafile")) {
    c.cafile = value;
  } else {
    throw where(QStringLiteral("unknown setting \"%1\"").arg(ShortQuote(key)));
  }
}

MqttConfig Parse(const QByteArray& text, const QString& hostName) {
  const KeyValueText parsed = ParseKeyValueText(text, QStringLiteral("mqtt"));
  if (parsed.badLine != 0) throw Failure{QStringLiteral("line %1: %2").arg(parsed.badLine).arg(parsed.problem)};
  MqttConfig c;
  for (const KeyValueSetting& s : parsed.settings) Apply(c, s.key, s.value, s.line);
  // These checks wait until every setting is applied, so the order of the lines does not matter:
  // password_file may stand before username.
  if (c.host.isEmpty()) throw Failure{QStringLiteral("host is missing")};
  if (!c.passwordFile.isEmpty() && c.username.isEmpty()) throw Failure{QStringLiteral("password_file without username")};
  if (c.ovenId.isEmpty()) {
    // Each character not allowed in an id becomes "-" and the result is cut to 64: "oven 3.local"
    // gives "oven-3.local". An empty host name stays empty and is refused below.
    c.ovenId = QString(hostName).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("-")).left(64);
    if (!IsValidOvenId(c.ovenId)) throw Failure{QStringLiteral("oven_id is missing and the host name cannot stand in for it")};
  }
  return c;
}
}  // namespace

QString MqttConfig::topic(const QString& leaf) const { return QStringLiteral("ruvalo/ovens/%1/%2").arg(ovenId, leaf); }

bool IsValidOvenId(const QString& id) {
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
  return valid.match(id).hasMatch();
}

std::optional<QString> PasswordOf(const QByteArray& bytes) {
  // Without a line feed the whole content is the line. A carriage return before the line feed is
  // removed too, but other blanks stay, as they may belong to the password.
  QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
  if (line.endsWith('\r')) line.chop(1);
  if (line.contains('\0')) return std::nullopt;
  return QString::fromUtf8(line);
}

MqttConfigRead ParseMqttConfig(const QByteArray& text, const QString& path, const QString& hostName) {
  try {
    return {Parse(text, hostName), {}};
  } catch (const Failure& failure) {
    return {std::nullopt, QStringLiteral("%1 not understood: %2").arg(path, failure.text)};
  }
}

MqttConfigRead ReadMqttConfig(const QString& path, const QString& hostName) {
  const SmallFileRead file = ReadSmallFile(path, path, SmallFileRules{kMqttConfigLimit, true, {}});
  // A missing file returns neither a configuration nor a problem text, which lets the caller tell
  // it from a file that was refused.
  if (file.missing) return {};
  if (!file.problem.isEmpty()) return {std::nullopt, file.problem};
  MqttConfigRead read = ParseMqttConfig(file.bytes, path, hostName);
  // Returns early on a refused configuration or when no password file is named; only past this
  // point may read.config be dereferenced for the password.
  if (!read.config || read.config->passwordFile.isEmpty()) return read;
  try {
    read.config->password = ReadPassword(read.config->passwordFile);
  } catch (const Failure& failure) {
    // A password problem discards the whole configuration, even though the settings themselves
    // were valid.
    return {std::nullopt, QStringLiteral("%1 not understood: %2").arg(path, failure.text)};
  }
  return read;
}
