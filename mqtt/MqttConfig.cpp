#include "mqtt/MqttConfig.h"

#include <QFile>
#include <QRegularExpression>
#include <sys/stat.h>

namespace {
// The text of a line without its comment (';' or '#' at the start or after a blank) and blanks.
QString WithoutComment(const QString& line) {
  static const QRegularExpression comment(QStringLiteral("(^|\\s)[;#].*$"));
  return QString(line).remove(comment).trimmed();
}

struct Failure {
  QString text;
};

// The password file's first line; refused when others than its owner and group may read it.
QString ReadPassword(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) throw Failure{QStringLiteral("password_file %1 cannot be read").arg(path)};
  if (!S_ISREG(st.st_mode)) throw Failure{QStringLiteral("password_file %1 is not a file").arg(path)};
  if ((st.st_mode & S_IRWXO) != 0)
    throw Failure{QStringLiteral("password_file %1 may be read by every user (mode %2); allow only its owner and group (chmod 640)")
                      .arg(path)
                      .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'))};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw Failure{QStringLiteral("password_file %1 cannot be read: %2").arg(path, file.errorString())};
  const QString password = QString::fromUtf8(file.readLine()).trimmed();
  if (password.isEmpty()) throw Failure{QStringLiteral("password_file %1 is empty").arg(path)};
  return password;
}

void Apply(MqttConfig& c, const QString& key, const QString& value, int line) {
  const auto where = [line](const QString& what) { return Failure{QStringLiteral("line %1: %2").arg(line).arg(what)}; };
  if (key == QLatin1String("host")) {
    if (value.isEmpty() || value.contains(QLatin1Char(' '))) throw where(QStringLiteral("host is not a host name"));
    c.host = value;
  } else if (key == QLatin1String("port")) {
    bool ok = false;
    c.port = value.toInt(&ok);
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
    throw where(QStringLiteral("unknown setting \"%1\"").arg(key));
  }
}

MqttConfig Parse(const QString& text, const QString& hostName) {
  MqttConfig c;
  bool inSection = false;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = WithoutComment(lines[i]);
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1Char('['))) {
      if (line != QLatin1String("[mqtt]")) throw Failure{QStringLiteral("line %1: unknown section %2").arg(i + 1).arg(line)};
      inSection = true;
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (!inSection) throw Failure{QStringLiteral("line %1: a setting before the [mqtt] section").arg(i + 1)};
    if (equals <= 0) throw Failure{QStringLiteral("line %1: not a setting (key=value)").arg(i + 1)};
    Apply(c, line.left(equals).trimmed(), line.mid(equals + 1).trimmed(), i + 1);
  }
  if (c.host.isEmpty()) throw Failure{QStringLiteral("host is missing")};
  if (!c.passwordFile.isEmpty() && c.username.isEmpty()) throw Failure{QStringLiteral("password_file without username")};
  if (!c.passwordFile.isEmpty()) c.password = ReadPassword(c.passwordFile);
  if (c.ovenId.isEmpty()) {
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

MqttConfigRead ReadMqttConfig(const QString& path, const QString& hostName) {
  QFile file(path);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString())};
  try {
    return {Parse(QString::fromUtf8(file.readAll()), hostName), {}};
  } catch (const Failure& failure) {
    return {std::nullopt, QStringLiteral("%1 not understood: %2").arg(path, failure.text)};
  }
}
