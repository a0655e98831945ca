#pragma once
// The journal's alive marker, data/events.alive: the local time the program was last seen
// alive, rewritten about once a minute while it runs and removed by an orderly close once its
// "Program closed" is on the disk. A marker found at start means that the previous run ended
// without an orderly close. Qt Core only; each call may wait on the disk, so the program makes
// them on the journal's writer thread.
#include <QDateTime>
#include <QString>
#include <optional>

// The marker's time, local: "2026-12-16 20:39:19".
inline const QString kAliveMarkerTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Writes when into the marker at path, creating it when missing; false with error set. The
// text always has the same length and is written over the old one, so a crash leaves the old
// time or the new one.
bool WriteAliveMarker(const QString& path, const QDateTime& when, QString* error = nullptr);
// When an earlier run was last seen alive: nullopt when it left no marker (or something that
// is not an ordinary file), "an unknown time" when the marker holds no time.
std::optional<QString> ReadAliveMarker(const QString& path);
// Removes the marker; false with error set when it stays.
bool RemoveAliveMarker(const QString& path, QString* error = nullptr);
