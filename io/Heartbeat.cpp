#include "io/Heartbeat.h"

#include "io/Boards.h"
#include "io/PortIo.h"
#include "platform/MessagePresenter.h"

#include <QFile>

namespace {
HeartbeatSettings current;

std::optional<bool> OnOff(const QString& value) {
  if (value == QStringLiteral("on")) return true;
  if (value == QStringLiteral("off")) return false;
  return std::nullopt;
}

constexpr qint64 kMaxFileSize = 64 * 1024;

QString Problem(const QString& path, const QString& what) {
  return QStringLiteral("%1: %2. The watchdog heartbeat is off.").arg(path, what);
}
}  // namespace

HeartbeatLoad ReadHeartbeatSettings(const QString& path) {
  QFile file(path);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
    return {{}, Problem(path, QStringLiteral("the file cannot be read"))};
  const QByteArray contents = file.read(kMaxFileSize + 1);
  if (file.error() != QFileDevice::NoError || contents.size() > kMaxFileSize)
    return {{}, Problem(path, QStringLiteral("the file cannot be read"))};
  return ParseHeartbeatSettings(contents, path);
}

HeartbeatLoad ParseHeartbeatSettings(const QByteArray& contents, const QString& path) {
  HeartbeatSettings settings;
  int lineNumber = 0;
  for (const QByteArray& bytes : contents.split('\n')) {
    ++lineNumber;
    const QString line = QString::fromUtf8(bytes).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString key = line.left(eq).trimmed();
    const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
    bool ok = false;
    if (key == QStringLiteral("heartbeat") && eq >= 0) {
      const std::optional<bool> on = OnOff(value);
      ok = on.has_value();
      if (ok) settings.enabled = *on;
    } else if (key == QStringLiteral("bit") && eq >= 0) {
      const int bit = value.toInt(&ok);
      ok = ok && bit >= 0 && bit <= kHighestSpareBit;
      if (ok) settings.bit = bit;
    }
    if (!ok) return {{}, Problem(path, QStringLiteral("line %1 is not understood: %2").arg(lineNumber).arg(line.left(80)))};
  }
  return {settings, std::nullopt};
}

void SetHeartbeat(const HeartbeatSettings& settings) { current = settings; }
const HeartbeatSettings& CurrentHeartbeat() { return current; }

void HeartbeatBeat() {
  if (!current.enabled) return;
  const uint16_t port = AdcBase + adc::kPortA;
  OutPortB(port, static_cast<uint8_t>(InPortB(port) ^ (1u << current.bit)));
}

void LoadHeartbeat() {
  const HeartbeatLoad load = ReadHeartbeatSettings();
  SetHeartbeat(load.settings);
  if (load.problem) ShowMessage(*load.problem, QStringLiteral("Error"), MessageIcon::Error);
}
