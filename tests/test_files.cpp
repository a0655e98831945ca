// The program's file layer: the texts of system errors, records replaced atomically, appended
// lines that are whole or absent, and paths that are not ordinary files refused without
// waiting.
#include "harness/FileSizeLimit.h"
#include "platform/Errors.h"
#include "platform/Files.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

std::vector<uint8_t> Record(std::size_t size, uint8_t seed) {
  std::vector<uint8_t> record(size);
  for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<uint8_t>(seed + i * 7);
  return record;
}

QByteArray Bytes(const std::vector<uint8_t>& record) {
  return QByteArray(reinterpret_cast<const char*>(record.data()), qsizetype(record.size()));
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The message a file operation fails with ("" when it succeeds).
QString Failure(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const OvenError& error) {
    return error.text();
  }
  return QString();
}

}  // namespace

class FilesTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  QString At(const QString& name) const { return dir_.filePath(name); }

 private slots:
  void init() {
    for (const QString& entry : Entries(dir_.path())) {
      QFileInfo info(At(entry));
      if (info.isDir() && !info.isSymLink()) QDir(At(entry)).removeRecursively();
      else QFile::remove(At(entry));
    }
  }

  void errorTexts_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("text");
    QTest::newRow("ENOENT") << ENOENT << "File not found";
    QTest::newRow("ENOTDIR") << ENOTDIR << "Invalid filename";
    QTest::newRow("EMFILE") << EMFILE << "Too many open files";
    QTest::newRow("EACCES") << EACCES << "File access denied";
    QTest::newRow("EROFS") << EROFS << "File access denied";
    QTest::newRow("ENOSPC") << ENOSPC << "Disk full";
    QTest::newRow("EFBIG") << EFBIG << "Disk full";
    QTest::newRow("EIO, a failing disk") << EIO << "I/O error 1005";
    QTest::newRow("EINTR") << EINTR << "I/O error 1004";
    QTest::newRow("ENETDOWN (100)") << ENETDOWN << "I/O error 1100";
    QTest::newRow("ENETUNREACH (101)") << ENETUNREACH << "I/O error 1101";
    QTest::newRow("EISCONN (106)") << EISCONN << "I/O error 1106";
  }
  // The errors the mapping names get their texts; every other reads "I/O error" with its own
  // number, never one of the listed texts.
  void errorTexts() {
    QFETCH(int, err);
    QFETCH(QString, text);
    QCOMPARE(IoError(IoError::CodeFromErrno(err)).text(), text);
  }

  // No error number of the system shows as "I/O error" with one of the listed codes.
  void noErrorNumberPosesAsAListedCode() {
    const QList<int> listed = {2, 3, 4, 5, 100, 101, 106};
    const QRegularExpression other(QStringLiteral("^I/O error (\\d+)$"));
    for (int err = 1; err < 4096; ++err) {
      const QRegularExpressionMatch match = other.match(IoError(IoError::CodeFromErrno(err)).text());
      if (match.hasMatch()) QVERIFY2(!listed.contains(match.captured(1).toInt()), qPrintable(QString::number(err)));
    }
  }

  void recordReplacesWhatThePathNames_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("nothing") << "none";
    QTest::newRow("a longer file") << "long";
    QTest::newRow("a link to another file") << "link";
    QTest::newRow("a dangling link") << "dangling";
  }
  // The path ends up an ordinary file holding exactly the record; a link there is replaced,
  // and the file it pointed to keeps its bytes; nothing else is left in the folder.
  void recordReplacesWhatThePathNames() {
    QFETCH(QString, before);
    const QString path = At(QStringLiteral("kalvix.ini"));
    const QString other = At(QStringLiteral("other.bin"));
    WriteAll(other, "other bytes");
    if (before == QStringLiteral("long")) WriteAll(path, QByteArray(3000, 'x'));
    if (before == QStringLiteral("link")) QVERIFY(QFile::link(other, path));
    if (before == QStringLiteral("dangling")) QVERIFY(QFile::link(At(QStringLiteral("gone")), path));
    const std::vector<uint8_t> record = Record(1928, 3);
    files::WriteRecord(path, record);
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(ReadAll(path), Bytes(record));
    QCOMPARE(ReadAll(other), QByteArray("other bytes"));
    QCOMPARE(Entries(dir_.path()), QStringList({QStringLiteral("kalvix.ini"), QStringLiteral("other.bin")}));
  }

  // The new file keeps the permissions the operator gave the old one.
  void recordKeepsPermissions() {
    const QString path = At(QStringLiteral("log.ini"));
    WriteAll(path, "old");
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    files::WriteRecord(path, Record(16, 1));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t{0640});
  }

  void failedRecordWriteKeepsTheOldFile_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("text");
    QTest::newRow("file-size limit") << "limit" << "Disk full";
    QTest::newRow("folder in the way") << "folder" << "File access denied";
    QTest::newRow("missing folder") << "nofolder" << "Invalid filename";
    QTest::newRow("read-only file") << "readonly" << "File access denied";
  }
  // A save that fails leaves the old file whole (the next start reads it) and no temporary.
  void failedRecordWriteKeepsTheOldFile() {
    QFETCH(QString, obstacle);
    QFETCH(QString, text);
    QString path = At(QStringLiteral("kalvix.ini"));
    const QByteArray old = Bytes(Record(1928, 9));
    WriteAll(path, old);
    if (obstacle == QStringLiteral("folder")) {
      QVERIFY(QFile::remove(path));
      QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("kalvix.ini")));
    }
    if (obstacle == QStringLiteral("nofolder")) path = At(QStringLiteral("missing/kalvix.ini"));
    if (obstacle == QStringLiteral("readonly")) {
      if (::geteuid() == 0) QSKIP("root writes a read-only file");
      QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    }
    const QStringList entries = Entries(dir_.path());
    {
      const FileSizeLimit limit(obstacle == QStringLiteral("limit") ? 1000 : RLIM_INFINITY);
      QCOMPARE(Failure([&] { files::WriteRecord(path, Record(1928, 1)); }), text);
    }
    QCOMPARE(Entries(dir_.path()), entries);
    if (obstacle != QStringLiteral("folder")) QCOMPARE(ReadAll(At(QStringLiteral("kalvix.ini"))), old);
  }

  void failedLineIsCutBack_data() {
    QTest::addColumn<int>("room");  // bytes the limit leaves for the line
    QTest::newRow("no room at all") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("all but the line end") << 9;
  }
  // A line that cannot be written whole is taken back: the file ends on the last whole line,
  // and a later line follows it directly.
  void failedLineIsCutBack() {
    QFETCH(int, room);
    const QString path = At(QStringLiteral("run.csv"));
    const QByteArray start = "header\r\nfirst\r\n";
    WriteAll(path, start);
    {
      files::AppendFile file(path);
      const FileSizeLimit limit(rlim_t(start.size() + room));
      QCOMPARE(Failure([&] { file.Write("line two\r\n"); }), QStringLiteral("Disk full"));
    }
    QCOMPARE(ReadAll(path), start);
    files::AppendFile file(path);
    file.Write("line three\r\n");
    file.Close();
    QCOMPARE(ReadAll(path), start + "line three\r\n");
  }

  // A header that cannot be written whole leaves no file: the next start creates it again,
  // header and all, instead of appending to a headless file.
  void failedHeaderLeavesNoFile() {
    const QString path = At(QStringLiteral("run.csv"));
    {
      const FileSizeLimit limit(10);
      QCOMPARE(Failure([&] { files::CreateTextFileIfMissing(path, "Date, Time, Zone Name\r\n"); }), QStringLiteral("Disk full"));
    }
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(files::CreateTextFileIfMissing(path, "Date, Time, Zone Name\r\n"));
    QVERIFY(!files::CreateTextFileIfMissing(path, "other\r\n"));
    QCOMPARE(ReadAll(path), QByteArray("Date, Time, Zone Name\r\n"));
  }

  void onlyOrdinaryFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("link to a named pipe") << "fifolink";
    QTest::newRow("device") << "device";
    QTest::newRow("folder") << "folder";
  }
  // Every way the program opens a file refuses a path that is not an ordinary file, at once
  // (a named pipe nobody reads would block an open for good) and without creating anything.
  void onlyOrdinaryFiles() {
    QFETCH(QString, kind);
    QString path = At(QStringLiteral("target"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == QStringLiteral("fifo")) QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    if (kind == QStringLiteral("fifolink")) {
      QCOMPARE(::mkfifo(QFile::encodeName(At(QStringLiteral("pipe"))).constData(), 0600), 0);
      QVERIFY(QFile::link(At(QStringLiteral("pipe")), path));
    }
    if (kind == QStringLiteral("device")) path = QStringLiteral("/dev/null");
    if (kind == QStringLiteral("folder")) QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("target")));
    const QStringList entries = Entries(dir_.path());
    const QString text = path + QStringLiteral(" is not an ordinary file");
    QCOMPARE(Failure([&] { files::AppendFile file(path); }), text);
    QCOMPARE(Failure([&] { files::CreateTextFileIfMissing(path, "header\r\n"); }), text);
    QCOMPARE(Failure([&] { files::ReadRecordReadOnly(path, 16); }), text);
    QCOMPARE(Failure([&] { files::ReadRecord(path, 16); }), text);
    QVERIFY(!files::FileExists(path));
    QCOMPARE(Entries(dir_.path()), entries);
  }
};

QTEST_MAIN(FilesTest)
#include "test_files.moc"
