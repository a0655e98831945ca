// data/watchdog.ini alone, thousands of inputs a second: the parse of its key=value lines.
// Properties: a file that is understood gives a spare bit (0 to 4) and reads the same when
// written out again plainly; one that is not leaves the heartbeat off and says which line,
// in a text of bounded length.
#include "FuzzInput.h"

#include "io/Heartbeat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const QByteArray contents(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const HeartbeatLoad load = ParseHeartbeatSettings(contents, kWatchdogFile);
  if (load.problem) {
    fuzz::Require(!load.settings.enabled && load.settings.bit == 0, "a file not understood leaves the heartbeat off");
    fuzz::Require(load.problem->startsWith(kWatchdogFile + QStringLiteral(": line ")) &&
                      load.problem->endsWith(QStringLiteral("The watchdog heartbeat is off.")),
                  "the problem names the file and the line");
    fuzz::Require(load.problem->size() < 200, "the problem's text is bounded");
    return 0;
  }
  fuzz::Require(load.settings.bit >= 0 && load.settings.bit <= kHighestSpareBit, "a spare bit");
  const QByteArray plain = QByteArray("heartbeat=") + (load.settings.enabled ? "on" : "off") + "\nbit=" +
                           QByteArray::number(load.settings.bit) + "\n";
  const HeartbeatLoad again = ParseHeartbeatSettings(plain, kWatchdogFile);
  fuzz::Require(!again.problem && again.settings.enabled == load.settings.enabled && again.settings.bit == load.settings.bit,
                "the settings written out read the same");
  return 0;
}
