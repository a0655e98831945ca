#pragma once
// The broker the program publishes to, from data/mqtt.ini:
//
//   [mqtt]
//   host=broker.example      ; required
//   port=1883                ; 8883 with cafile
//   oven_id=oven-07          ; default: the host name
//   username=...             ; optional, with password_file= (a file readable only by the group)
//   cafile=/etc/ssl/...      ; optional: TLS
//
// No file: publishing is off. A file that says anything else is not understood: the reason is
// given, with the line, and publishing stays off. The password is read from password_file,
// which nobody but its owner and group may read, and is never shown or logged.
#include <QString>
#include <optional>

inline const QString kMqttConfigFile = QStringLiteral("data/mqtt.ini");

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

// Reads path; hostName stands in for a missing oven_id.
MqttConfigRead ReadMqttConfig(const QString& path, const QString& hostName);
// An oven id as a topic level: letters, digits, '.', '_' and '-', at most 64 characters.
bool IsValidOvenId(const QString& id);
