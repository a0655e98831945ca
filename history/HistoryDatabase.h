#pragma once
// One writer's connection to data/history.sqlite (Qt SQL's SQLite driver), used on the thread
// that made it: the trend history's writer and the run records' writer each have one. The file
// is created with the shared data folder's mode (0666 less the umask) and kept in WAL mode. A
// file that is not a database or is damaged is set aside (renamed *.damaged-<time>, SQLite's
// whole check of it beside it as *.damaged-<time>.check.txt) and a new one begun.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <mutex>
#include <functional>
#include <optional>
#include <vector>

// Whether the error says the file is damaged or not a database (rather than locked or
// unwritable, which passes).
bool IsDamage(const QSqlError& error);
// Whether the error says the file is locked by another connection (SQLITE_BUSY, SQLITE_LOCKED).
bool IsLocked(const QSqlError& error);
// Makes the attempt, again while it fails as locked, for up to busyMs.
std::optional<QSqlError> RetryWhileLocked(const std::function<std::optional<QSqlError>()>& attempt, int busyMs);
// Runs sql, again while the file is locked, for up to busyMs: a reader meeting the writer that
// switches a new file to WAL, which SQLite's busy wait does not cover.
std::optional<QSqlError> ExecWhileLocked(QSqlQuery& query, const QString& sql, int busyMs);

// Begins a transaction that writes, taking the file's write lock at once (waiting for the
// other writer within the busy time-out): a transaction that reads first and writes later
// could not wait for it, and fails at once when the other writer has written meanwhile.
std::optional<QSqlError> BeginWriting(const QSqlDatabase& db);

// Ends a writer thread of the history file: tells it to stop (its shared part's stop, notify,
// wake and abandoned under its mutex) and gives it finishMs to store what waits; a writer stuck
// in the disk is told to let the file be once it comes back, and calls Qt SQL no more.
template <typename Shared, typename Writer>
void EndHistoryWriter(Writer& writer, Shared& shared, int finishMs) {
  {
    const std::lock_guard lock(shared.mutex);
    shared.stop = true;
    shared.notify = nullptr;
    shared.wake.notify_all();
  }
  if (writer.Finish(finishMs)) return;
  const std::lock_guard lock(shared.mutex);
  shared.abandoned = true;
}

class HistoryDatabase {
 public:
  HistoryDatabase(QString path, QString connection, int busyMs);
  ~HistoryDatabase() { close(); }
  HistoryDatabase(const HistoryDatabase&) = delete;
  HistoryDatabase& operator=(const HistoryDatabase&) = delete;

  // The program no longer waits for this thread and may be tearing Qt down: the connection is
  // left as it is (SQLite's journal keeps the file whole) and Qt SQL is not called again.
  void abandon() { abandoned_ = true; }
  bool isOpen() const { return open_; }
  const QString& path() const { return path_; }
  QSqlDatabase db() const { return QSqlDatabase::database(connection_, false); }

  // Opens the file, checks it and creates the tables of schema where missing; a damaged file
  // is set aside (said in notes) and a new one begun. The problem's text when it cannot.
  std::optional<QString> open(const std::vector<const char*>& schema, QStringList& notes);
  std::optional<QSqlError> exec(const QString& sql);
  // Closes the connection and renames the file (and its WAL) aside; the name it got.
  QString setAside();
  void close();

 private:
  std::optional<QString> prepare();
  std::optional<QSqlError> check(QStringList& problems);
  std::optional<QSqlError> openSteps(const std::vector<const char*>& schema, QStringList& problems);

  QString path_;
  QString connection_;
  int busyMs_;
  bool open_ = false;
  bool abandoned_ = false;
};
