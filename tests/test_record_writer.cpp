// The record writer: saves in the order asked, the newest record of a file winning over one
// still waiting; a failed save reported once, retried and reported again when it succeeds;
// appends in order among the saves, a failed one told each time and not repeated, their
// results told to whoever asked for them; what is not written named by Flush, with why;
// without a writer a save or an append is made at once.
#include "platform/Files.h"
#include "platform/RecordWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {
std::vector<uint8_t> Bytes(const char* text) { return {text, text + std::strlen(text)}; }

// A disk under the test's control: every save is noted; saves wait while it is held, and
// fail with the given error while it is failing.
class TestDisk {
 public:
  RecordWriter::Write write() {
    return [this](const QString& path, const std::vector<uint8_t>& record) {
      Attempt(QStringLiteral("%1=%2").arg(QFileInfo(path).fileName(),
                                         QString::fromLatin1(reinterpret_cast<const char*>(record.data()), static_cast<int>(record.size()))));
      files::WriteRecord(path, record);
    };
  }
  RecordWriter::Appender append() {
    return [this](const QString& path, const std::vector<std::string>& pieces) {
      QString added;
      for (const std::string& piece : pieces) added += QString::fromStdString(piece);
      Attempt(QStringLiteral("%1+=%2").arg(QFileInfo(path).fileName(), added));
      files::AppendPieces(path, pieces);
    };
  }
  void hold() { Set(held_, true); }
  void letGo() { Set(held_, false); }
  void fail(bool failing) { Set(failing_, failing); }
  QStringList attempts() const {
    const std::lock_guard lock(mutex_);
    return attempts_;
  }
  int entered() const {
    const std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  // Notes an attempt once the disk is let go; throws while it is failing.
  void Attempt(const QString& attempt) {
    std::unique_lock lock(mutex_);
    ++entered_;
    released_.wait(lock, [this] { return !held_; });
    attempts_.push_back(attempt);
    if (failing_) throw std::runtime_error("Disk full");
  }
  void Set(bool& flag, bool value) {
    const std::lock_guard lock(mutex_);
    flag = value;
    released_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  bool failing_ = false;
  int entered_ = 0;
  QStringList attempts_;
};

// What the writer reported, in order: "path: error", or "path: saved".
class Reports {
 public:
  RecordWriter::Report report() {
    return [this](const QString& path, const QString& error) {
      const std::lock_guard lock(mutex_);
      lines_ << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error.isEmpty() ? QStringLiteral("saved") : error);
    };
  }
  QStringList lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
};

// "a.ini: Disk full." for each file Flush names, "a.ini: waiting" for one not tried yet.
QStringList Described(const std::vector<RecordWriter::Unsaved>& unsaved) {
  QStringList lines;
  for (const RecordWriter::Unsaved& u : unsaved)
    lines << QStringLiteral("%1: %2").arg(QFileInfo(u.path).fileName(), u.error.isEmpty() ? QStringLiteral("waiting") : u.error);
  return lines;
}

// What an append's asker was told, in order: "written" or the error, and on which thread.
class AppendResults {
 public:
  RecordWriter::AppendDone done() {
    return [this](const QString& error) {
      const std::lock_guard lock(mutex_);
      told_ << (error.isEmpty() ? QStringLiteral("written") : error);
      threads_.push_back(QThread::currentThread());
    };
  }
  QStringList told() const {
    const std::lock_guard lock(mutex_);
    return told_;
  }
  std::vector<QThread*> threads() const {
    const std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList told_;
  std::vector<QThread*> threads_;
};

QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}
}  // namespace

class TestRecordWriter : public QObject {
  Q_OBJECT

 private slots:
  void savesInOrderAndTheNewestWins() {
    QTemporaryDir dir;
    TestDisk disk;
    Reports reports;
    RecordWriter writer(reports.report(), 50, disk.write());
    disk.hold();
    writer.Save(dir.filePath("a.ini"), Bytes("a1"));
    QTRY_COMPARE(disk.entered(), 1);  // the first is being written, held
    writer.Save(dir.filePath("b.ini"), Bytes("b1"));
    writer.Save(dir.filePath("a.ini"), Bytes("a2"));
    writer.Save(dir.filePath("b.ini"), Bytes("b2"));
    writer.Save(dir.filePath("a.ini"), Bytes("a3"));
    disk.letGo();
    QVERIFY(writer.Flush(5000).empty());
    // a1 was on its way; then b and a once each, in the order first asked, newest records.
    QCOMPARE(disk.attempts(), (QStringList{"a.ini=a1", "b.ini=b2", "a.ini=a3"}));
    QCOMPARE(Contents(dir.filePath("a.ini")), QByteArray("a3"));
    QCOMPARE(Contents(dir.filePath("b.ini")), QByteArray("b2"));
    QVERIFY(reports.lines().isEmpty());
  }

  void failedSaveIsReportedOnceAndRetried() {
    QTemporaryDir dir;
    TestDisk disk;
    Reports reports;
    RecordWriter writer(reports.report(), 30, disk.write());
    disk.fail(true);
    writer.Save(dir.filePath("a.ini"), Bytes("a1"));
    QCOMPARE(Described(writer.Flush(5000)), QStringList{"a.ini: Disk full."});
    QTRY_VERIFY(disk.attempts().size() >= 3);  // retried every 30 ms
    QCOMPARE(reports.lines(), QStringList{"a.ini: Disk full."});
    writer.Save(dir.filePath("a.ini"), Bytes("a2"));  // replaces the failing record
    disk.fail(false);
    QTRY_COMPARE(reports.lines(), (QStringList{"a.ini: Disk full.", "a.ini: saved"}));
    QVERIFY(writer.Flush(5000).empty());
    QCOMPARE(Contents(dir.filePath("a.ini")), QByteArray("a2"));
    const int attempts = disk.attempts().size();
    QTest::qWait(100);
    QCOMPARE(disk.attempts().size(), attempts);  // nothing more to retry
  }

  // A data log's appends go in the order asked among the saves, none merged with another; a
  // failed one is told each time (as a tick's failure is) and not tried again.
  void appendsInOrderAndAFailureToldEachTime() {
    QTemporaryDir dir;
    const QString log = dir.filePath("log.csv");
    QVERIFY(files::CreateTextFileIfMissing(log, "h\n"));
    TestDisk disk;
    Reports reports;
    RecordWriter writer(reports.report(), 30, disk.write(), disk.append());
    disk.hold();
    writer.Save(dir.filePath("a.ini"), Bytes("a1"));
    QTRY_COMPARE(disk.entered(), 1);
    writer.Append(log, {"l1\n"});
    writer.Save(dir.filePath("a.ini"), Bytes("a2"));
    writer.Append(log, {"l2\n", "l3\n"});
    disk.letGo();
    QVERIFY(writer.Flush(5000).empty());
    QCOMPARE(disk.attempts(), (QStringList{"a.ini=a1", "log.csv+=l1\n", "a.ini=a2", "log.csv+=l2\nl3\n"}));
    QCOMPARE(Contents(log), QByteArray("h\nl1\nl2\nl3\n"));

    disk.fail(true);
    writer.Append(log, {"l4\n"});
    writer.Append(log, {"l5\n"});
    QVERIFY(writer.Flush(5000).empty());  // tried, and nothing kept to retry
    QTRY_COMPARE(reports.lines(), (QStringList{"log.csv: Disk full.", "log.csv: Disk full."}));
    QTest::qWait(100);
    QCOMPARE(disk.attempts().size(), 6);
    disk.fail(false);
    writer.Append(log, {"l6\n"});
    QVERIFY(writer.Flush(5000).empty());
    QCOMPARE(Contents(log), QByteArray("h\nl1\nl2\nl3\nl6\n"));
    QCOMPARE(reports.lines().size(), 2);  // a success after a failed append is nothing to tell
  }

  // An append with an asker: it is told how each went, on the writer's thread, and the writer's
  // own report stays quiet; what it asked to prepare (the file's creation) runs first, on the
  // writer's thread, and a failure there is the append's, the pieces not added.
  void appendResultsGoToTheirAsker() {
    QTemporaryDir dir;
    const QString log = dir.filePath("log.csv");
    TestDisk disk;
    Reports reports;
    AppendResults results;
    RecordWriter writer(reports.report(), 30, disk.write(), disk.append());
    QThread* prepared = nullptr;
    writer.Append(log, {"l1\n"}, results.done(), [&] {
      prepared = QThread::currentThread();
      files::CreateTextFileIfMissing(log, "h\n");
    });
    writer.Append(dir.filePath("missing.csv"), {"x\n"}, results.done(),
                  [&] { files::AppendPieces(dir.filePath("missing.csv"), {}); });
    QVERIFY(writer.Flush(5000).empty());
    disk.fail(true);
    writer.Append(log, {"l2\n"}, results.done());
    QVERIFY(writer.Flush(5000).empty());
    disk.fail(false);
    writer.Append(log, {"l3\n"}, results.done());
    QVERIFY(writer.Flush(5000).empty());
    QTRY_COMPARE(results.told(), (QStringList{"written", "File not found.", "Disk full.", "written"}));
    QCOMPARE(Contents(log), QByteArray("h\nl1\nl3\n"));
    QVERIFY(!QFile::exists(dir.filePath("missing.csv")));
    QCOMPARE(disk.attempts(), (QStringList{"log.csv+=l1\n", "log.csv+=l2\n", "log.csv+=l3\n"}));  // none after a failed preparation
    QVERIFY(prepared != nullptr && prepared != QThread::currentThread());
    for (QThread* thread : results.threads()) QCOMPARE(thread, prepared);
    QVERIFY(reports.lines().isEmpty());
  }

  // Flush is bounded: a disk that hangs leaves the file named as not written.
  void flushOnAHungDiskNamesTheFile() {
    QTemporaryDir dir;
    TestDisk disk;
    Reports reports;
    {
      RecordWriter writer(reports.report(), 50, disk.write());
      disk.hold();
      writer.Save(dir.filePath("a.ini"), Bytes("a1"));
      QCOMPARE(Described(writer.Flush(100)), QStringList{"a.ini: waiting"});
      disk.letGo();  // the writer's end waits for the save it is in
    }
    QCOMPARE(Contents(dir.filePath("a.ini")), QByteArray("a1"));
  }

  // Without an installed writer a save is written at once and its error thrown to the caller.
  void withoutAWriterSavesAtOnce() {
    QTemporaryDir dir;
    SaveRecordSoon(dir.filePath("a.ini"), Bytes("now"));
    QCOMPARE(Contents(dir.filePath("a.ini")), QByteArray("now"));
    QVERIFY(FlushRecords(0).empty());
    QVERIFY_THROWS_EXCEPTION(std::exception, SaveRecordSoon(dir.filePath("missing/a.ini"), Bytes("x")));
    QVERIFY_THROWS_EXCEPTION(std::exception, AppendSoon(dir.filePath("missing.csv"), {"x"}));
    // With an asker, it is told before AppendSoon returns, and nothing is thrown.
    AppendResults results;
    AppendSoon(dir.filePath("missing.csv"), {"x"}, results.done());
    AppendSoon(dir.filePath("made.csv"), {"x\n"}, results.done(), [&] { files::CreateTextFileIfMissing(dir.filePath("made.csv"), "h\n"); });
    QCOMPARE(results.told(), (QStringList{"File not found.", "written"}));
    QCOMPARE(Contents(dir.filePath("made.csv")), QByteArray("h\nx\n"));
  }
};

QTEST_GUILESS_MAIN(TestRecordWriter)
#include "test_record_writer.moc"
