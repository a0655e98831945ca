#pragma once
// Small settings files (data/mqtt.ini, data/watchdog.ini, publishing's password file and
// cafile) are read as the journal's files are: opened only when they are ordinary files (never
// waiting on a named pipe, never reading a device), checked on the open descriptor, and read
// whole up to a limit.
#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/stat.h>

struct SmallFileRead {
  QByteArray bytes;
  QString problem;       // empty: read
  bool missing = false;  // nothing of that name
};

struct SmallFileRules {
  qint64 limit = 64 * 1024;   // a larger file is refused
  bool followLinks = true;    // false: a symbolic link in its place is refused
  // What the open file must be besides ordinary (owner, mode): a problem's text, or empty.
  std::function<QString(const struct stat&)> check;
};

// Reads path under rules; what (e.g. "password_file /etc/x") names the file in a problem.
SmallFileRead ReadSmallFile(const QString& path, const QString& what, const SmallFileRules& rules);
