// The password file alone, thousands of inputs a second: the input is written to a file of
// mode 0600 in memory and read through a data/mqtt.ini that names it, as at the program's start.
// Properties: a password taken is the file's first line as it stands (only its line end, LF or
// CR LF, removed; blanks kept); a file not taken (empty, a NUL on the first line, too large)
// leaves publishing off with a reason that names the password file and never holds the line.
#include "FuzzInput.h"

#include "mqtt/MqttConfig.h"

#include <sys/stat.h>

namespace {
QByteArray FirstLine(const QByteArray& bytes) {
  QByteArray line = bytes.left(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'));
  if (line.endsWith('\r')) line.chop(1);
  return line;
}

struct Files {
  QString secret = fuzz::ScratchFolder() + QStringLiteral("/secret");
  QString ini = fuzz::ScratchFolder() + QStringLiteral("/mqtt.ini");
  Files() { fuzz::WriteFile(ini, "[mqtt]\nhost=broker\nusername=oven\npassword_file=" + secret.toUtf8() + "\n"); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const Files files;
  const QByteArray contents(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  fuzz::WriteFile(files.secret, contents);
  fuzz::Require(::chmod(QFile::encodeName(files.secret).constData(), 0600) == 0, "the password file's mode set");
  const MqttConfigRead read = ReadMqttConfig(files.ini, QStringLiteral("fuzz-pc"));
  const QByteArray line = FirstLine(contents);
  if (read.config) {
    fuzz::Require(read.problem.isEmpty() && !read.config->password.isEmpty(), "a password taken");
    fuzz::Require(read.config->password == QString::fromUtf8(line), "the password is the first line as it stands");
    fuzz::Require(!read.config->password.contains(QLatin1Char('\n')), "the password is one line");
    return 0;
  }
  // Fixed texts: the password file named, the line never quoted.
  const QString prefix = files.ini + QStringLiteral(" not understood: password_file ") + files.secret;
  const QString why = contents.size() > kPasswordFileLimit ? QStringLiteral(" is larger than %1 bytes").arg(kPasswordFileLimit)
                      : line.contains('\0')                ? QStringLiteral(" holds a NUL byte on its first line")
                                                            : QStringLiteral(" is empty");
  fuzz::Require(read.problem == prefix + why, "only a too large, NUL-holding or empty file is refused, with a reason that never holds the line");
  return 0;
}
