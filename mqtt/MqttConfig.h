#pragma once
// The broker the program publishes to, from data/mqtt.ini:
//
//   [mqtt]
//   host=broker.example      ; required
//   port=1883                ; 8883 with cafile
//   oven_id=oven-07          ; default: the host name
//   username=...             ; optional, with password_file= (a file readable only by the group)
//   password_file=/etc/...   ; its first line is the password, blanks and all (only the line end goes)
//   cafile=/etc/ssl/...      ; optional: TLS
//
// No file: publishing is off. A file that says anything else is not understood: the reason is
// given, with the line, and publishing stays off. The password is read from password_file, an
// ordinary file (not a symbolic link) of the program's user or root that nobody but its owner
// and group may read; it is never shown or logged. Each file is read only when it is an
// ordinary file and up to a limit (a named pipe or a device is refused, never waited on).
#include <QString>
#include <optional>

inline const QString kMqttConfigFile = QStringLiteral("data/mqtt.ini");
inline constexpr qint64 kMqttConfigLimit = 64 * 1024;
inline constexpr qint64 kPasswordFileLimit = 4096;

struct MqttConfig {
  QString host;
  int port = 1883;
  QString ovenId;
  QString username;
  QString password;  // from password_file; never shown
  QString passwordFile;
  QString cafile;

  // "ruvalo/ovens/<oven_id>/" + leaf.
  QString topic(const QString& leaf) const;
};

struct MqttConfigRead {
  std::optional<MqttConfig> config;  // none: publishing off
  QString problem;                    // why the file was not understood (empty when missing or good)
};

// Reads path and the password file it names; hostName stands in for a missing oven_id.
MqttConfigRead ReadMqttConfig(const QString& path, const QString& hostName);
// The text of such a file, named path in a problem; the password file is not read.
MqttConfigRead ParseMqttConfig(const QByteArray& text, const QString& path, const QString& hostName);
// The password of a password file's bytes: its first line without the line end (LF or CR LF),
// blanks kept; none when that line holds a NUL byte.
std::optional<QString> PasswordOf(const QByteArray& bytes);
// An oven id as a topic level: letters, digits, '.', '_' and '-', at most 64 characters.
bool IsValidOvenId(const QString& id);
