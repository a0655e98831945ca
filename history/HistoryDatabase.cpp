#include "history/HistoryDatabase.h"

#include "platform/Files.h"

#include <QDateTime>
#include <QFile>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Problems SQLite's check lists at most (its own default is 100).
constexpr int kCheckLimit = 10000;

// The file's mode is 0666 less the umask, as every file of the shared data folder.
void CreateShared(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
}

// The first of the problems and how many there are, on one line.
QString CheckSummary(const QStringList& problems) {
  if (problems.size() == 1) return problems.front();
  const QString count = problems.size() >= kCheckLimit ? QStringLiteral("%1 problems or more").arg(problems.size())
                                                       : QStringLiteral("%1 problems in all").arg(problems.size());
  return problems.front() + QStringLiteral("; ") + count;
}

// Keeps the whole check beside the damaged file set aside as aside; what the note adds.
QString KeepCheck(const QString& aside, const QStringList& problems) {
  const QString path = aside + QStringLiteral(".check.txt");
  const QString text = QStringLiteral("SQLite's quick_check of %1 found:\n%2\n").arg(aside, problems.join(QLatin1Char('\n')));
  try {
    if (files::CreateTextFileIfMissing(path, text.toStdString())) return QStringLiteral("; the whole check is in %1").arg(path);
    return QStringLiteral("; the whole check was not kept: %1 exists").arg(path);
  } catch (const std::exception& error) {
    return QStringLiteral("; the whole check was not kept in %1: %2").arg(path, QString::fromLocal8Bit(error.what()));
  }
}
}  // namespace

bool IsDamage(const QSqlError& error) {
  const QString code = error.nativeErrorCode();
  return code == QLatin1String("11") || code == QLatin1String("26") ||
         error.text().contains(QLatin1String("malformed")) || error.text().contains(QLatin1String("not a database"));
}

namespace {
constexpr unsigned long kLockedRetryMs = 10;
}  // namespace

bool IsLocked(const QSqlError& error) {
  bool number = false;
  const int code = error.nativeErrorCode().toInt(&number) & 0xFF;
  return number && (code == 5 || code == 6);
}

std::optional<QSqlError> RetryWhileLocked(const std::function<std::optional<QSqlError>()>& attempt, int busyMs) {
  QElapsedTimer since;
  since.start();
  for (;;) {
    std::optional<QSqlError> error = attempt();
    if (!error || !IsLocked(*error) || since.elapsed() >= busyMs) return error;
    QThread::msleep(kLockedRetryMs);
  }
}

std::optional<QSqlError> ExecWhileLocked(QSqlQuery& query, const QString& sql, int busyMs) {
  return RetryWhileLocked([&]() -> std::optional<QSqlError> {
    if (query.exec(sql)) return std::nullopt;
    return query.lastError();
  }, busyMs);
}

HistoryDatabase::HistoryDatabase(QString path, QString connection, int busyMs)
    : path_(std::move(path)), connection_(std::move(connection)), busyMs_(busyMs) {}

void HistoryDatabase::close() {
  if (abandoned_ || !QSqlDatabase::contains(connection_)) return;
  QSqlDatabase::database(connection_, false).close();
  QSqlDatabase::removeDatabase(connection_);
  open_ = false;
}

std::optional<QSqlError> HistoryDatabase::exec(const QString& sql) {
  QSqlQuery query(db());
  if (query.exec(sql)) return std::nullopt;
  return query.lastError();
}

std::optional<QString> HistoryDatabase::prepare() {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
    return QStringLiteral("Qt's SQLite driver is not installed (Debian package libqt6sql6-sqlite)");
  CreateShared(path_);
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  db.setDatabaseName(path_);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs_));
  if (!db.open()) return db.lastError().text();
  return std::nullopt;
}

// SQLite's quick check of the open file: nothing when it is whole, else an error whose text
// is CheckSummary's, with every problem (one a line) in problems.
std::optional<QSqlError> HistoryDatabase::check(QStringList& problems) {
  QSqlQuery query(db());
  if (!query.exec(QStringLiteral("PRAGMA quick_check(%1)").arg(kCheckLimit))) return query.lastError();
  bool answered = false;
  while (query.next()) {
    answered = true;
    for (const QString& line : query.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (line != QLatin1String("ok") && !line.startsWith(QLatin1String("*** "))) problems << line;
  }
  if (!answered) return query.lastError();
  if (problems.isEmpty()) return std::nullopt;
  return QSqlError(CheckSummary(problems), {}, QSqlError::StatementError, QStringLiteral("11"));
}

// The file's WAL mode, its check and its tables. The other writer opening the file at the same
// moment can make a step fail at once as locked (the switch to WAL takes the whole file, and
// SQLite's busy wait does not cover it): the steps are tried again for up to busyMs.
std::optional<QSqlError> HistoryDatabase::openSteps(const std::vector<const char*>& schema, QStringList& problems) {
  return RetryWhileLocked([&] {
    problems.clear();
    std::optional<QSqlError> error = exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!error) error = check(problems);
    for (const char* sql : schema)
      if (!error) error = exec(QString::fromLatin1(sql));
    return error;
  }, busyMs_);
}

std::optional<QString> HistoryDatabase::open(const std::vector<const char*>& schema, QStringList& notes) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (std::optional<QString> problem = prepare()) {
      close();
      return problem;
    }
    QStringList problems;
    const std::optional<QSqlError> error = openSteps(schema, problems);
    if (!error) {
      open_ = true;
      return std::nullopt;
    }
    if (!IsDamage(*error) || attempt > 0) {
      close();
      return error->text();
    }
    const QString aside = setAside();
    notes << QStringLiteral("%1 was damaged (%2) and was set aside as %3; a new one was begun").arg(path_, error->text(), aside) +
                 (problems.isEmpty() ? QString() : KeepCheck(aside, problems));
  }
  return std::nullopt;
}

QString HistoryDatabase::setAside() {
  close();
  const QString aside = path_ + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QFile::rename(path_, aside);
  QFile::rename(path_ + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
  QFile::remove(path_ + QStringLiteral("-shm"));
  return aside;
}

std::optional<QSqlError> BeginWriting(const QSqlDatabase& db) {
  QSqlQuery begin(db);
  if (begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) return std::nullopt;
  return begin.lastError();
}
