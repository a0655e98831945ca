/*
 * Reads the watchdog settings from a small key=value file and flips one port A bit per call while
 * they enable it. ReadHeartbeatSettings handles the file and passes its bytes to
 * ParseHeartbeatSettings, which applies the settings one by one. The caller keeps the result and
 * hands it to HeartbeatBeat at each beat; a problem text comes with default settings, so the beat
 * is off.
 */
#include "io/Heartbeat.h"

#include "io/Boards.h"
#include "io/PortIo.h"
#include "platform/KeyValueText.h"
#include "platform/MessagePresenter.h"
#include "platform/SmallFile.h"

namespace {

std::optional<bool> OnOff(const QString& value) {
  if (value == QStringLiteral("on")) return true;
  if (value == QStringLiteral("off")) return false;
  return std::nullopt;
}

constexpr qint64 kMaxFileSize = 64 * 1024;

QString NotUnderstood(const QString& path, int line, const QString& text) {
  return QStringLiteral("%1: line %2 is not understood: %3. The watchdog heartbeat is off.").arg(path).arg(line).arg(text.left(80));
}

// Takes one setting; false when the key or its value is not known.
bool Apply(HeartbeatSettings& settings, const QString& key, const QString& value) {
  if (key == QStringLiteral("heartbeat")) {
    const std::optional<bool> on = OnOff(value);
    if (on) settings.enabled = *on;
    return on.has_value();
  }
  if (key == QStringLiteral("bit")) {
    bool ok = false;
    const int bit = value.toInt(&ok);
    // Bits 5 to 7 are the alarm, Vpp and oven reset lines; toggling one of them would switch the
    // oven's wiring at each beat.
    const bool spare = ok && bit >= 0 && bit <= kHighestSpareBit;
    if (spare) settings.bit = bit;
    return spare;
  }
  return false;
}
}  // namespace

HeartbeatLoad ReadHeartbeatSettings(const QString& path) {
  const SmallFileRead file = ReadSmallFile(path, path, SmallFileRules{kMaxFileSize, true, {}});
  if (file.missing) return {};
  if (!file.problem.isEmpty()) return {{}, file.problem + QStringLiteral(". The watchdog heartbeat is off.")};
  return ParseHeartbeatSettings(file.bytes, path);
}

HeartbeatLoad ParseHeartbeatSettings(const QByteArray& contents, const QString& path) {
  const KeyValueText parsed = ParseKeyValueText(contents);
  if (parsed.badLine != 0) return {{}, NotUnderstood(path, parsed.badLine, parsed.badText)};
  HeartbeatSettings settings;
  // One bad line discards what earlier lines set, so a valid heartbeat=on followed by bit=9 still
  // leaves the heartbeat off.
  for (const KeyValueSetting& s : parsed.settings)
    if (!Apply(settings, s.key, s.value)) return {{}, NotUnderstood(path, s.line, s.text)};
  return {settings, std::nullopt};
}

void HeartbeatBeat(const BoardMap& boards, const HeartbeatSettings& settings) {
  if (!settings.enabled) return;
  const uint16_t port = boards.AdcBase + adc::kPortA;
  // The level comes from the port itself, so no state is kept: with bit 0, 0xFF becomes 0xFE and
  // the next beat restores 0xFF.
  OutPortB(port, static_cast<uint8_t>(InPortB(port) ^ (1u << settings.bit)));
}
