// data/mqtt.ini alone, thousands of inputs a second: the parse of its [mqtt] section (the
// password file it names is not read here; fuzz_password_file reads one).
// Properties: a file that is understood names a host without blanks, a port from 1 to 65535
// and an oven id that is a topic level of its own, and reads the same when written out again
// plainly; one that is not understood leaves publishing off and says why, naming the file, in
// a text of bounded length.
#include "FuzzInput.h"

#include "mqtt/MqttConfig.h"

namespace {
QByteArray Plain(const MqttConfig& c) {
  QByteArray text = "[mqtt]\nhost=" + c.host.toUtf8() + "\nport=" + QByteArray::number(c.port) + "\noven_id=" + c.ovenId.toUtf8() + "\n";
  if (!c.username.isEmpty()) text += "username=" + c.username.toUtf8() + "\n";
  if (!c.passwordFile.isEmpty()) text += "password_file=" + c.passwordFile.toUtf8() + "\n";
  if (!c.cafile.isEmpty()) text += "cafile=" + c.cafile.toUtf8() + "\n";
  return text;
}

bool Same(const MqttConfig& a, const MqttConfig& b) {
  return a.host == b.host && a.port == b.port && a.ovenId == b.ovenId && a.username == b.username && a.passwordFile == b.passwordFile &&
         a.cafile == b.cafile;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const QByteArray contents(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const MqttConfigRead read = ParseMqttConfig(contents, kMqttConfigFile, QStringLiteral("fuzz pc"));
  if (!read.config) {
    fuzz::Require(read.problem.startsWith(kMqttConfigFile + QStringLiteral(" not understood: ")), "the problem names the file");
    fuzz::Require(read.problem.size() < 200, "the problem's text is bounded");
    return 0;
  }
  const MqttConfig& c = *read.config;
  fuzz::Require(read.problem.isEmpty(), "a file understood has no problem");
  fuzz::Require(!c.host.isEmpty() && !c.host.contains(QLatin1Char(' ')) && !c.host.contains(QLatin1Char('\n')), "a host name");
  fuzz::Require(c.port >= 1 && c.port <= 65535, "a port");
  fuzz::Require(IsValidOvenId(c.ovenId) && !c.ovenId.contains(QLatin1Char('/')), "an oven id that is one topic level");
  fuzz::Require(c.password.isEmpty(), "the password file is not read by the parse");
  const MqttConfigRead again = ParseMqttConfig(Plain(c), kMqttConfigFile, QStringLiteral("fuzz pc"));
  fuzz::Require(again.config.has_value() && Same(*again.config, c), "the settings written out read the same");
  return 0;
}
