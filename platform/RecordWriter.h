#pragma once
// Saves the program's records (the setup file, the log setup file) and appends the data log's
// lines on a thread of its own, so that supervision never waits on a disk. Everything goes to
// the disk in the order asked. A save replaces its file atomically and synced
// (files::WriteRecord); a save of a file still waiting is replaced by the newer one (the
// newest record wins). A failed save is reported once, kept, and tried again every retry
// period until it is written or a newer save of the file replaces it. An append adds its
// pieces to an existing file (files::AppendPieces), each whole or not at all, and is never
// tried again (a data log's next tick's lines follow on a line of their own); how it went is
// told to whoever asked for it, or, when nobody asked, a failure is reported.
//
// While no writer is installed (start-up, the tests that run supervision on their own thread
// in virtual time) SaveRecordSoon and AppendSoon write at once on the caller's thread.
#include "platform/WorkerThread.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RecordWriter {
 public:
  // report is called on the writer's thread: with a path and the error's text (as the default
  // error handler shows it) when a save of it fails after its last one succeeded, and with an
  // empty text when it is saved again.
  using Report = std::function<void(const QString& path, const QString& error)>;
  // How a record reaches its file: files::WriteRecord; a test puts a slow or failing disk here.
  using Write = std::function<void(const QString& path, const std::vector<uint8_t>& record)>;
  // How pieces are appended: files::AppendPieces; a test puts a slow disk here.
  using Appender = std::function<void(const QString& path, const std::vector<std::string>& pieces)>;
  // How an append went, told on the writer's thread: the error's text (as the default error
  // handler shows it), empty when every piece was written.
  using AppendDone = std::function<void(const QString& error)>;
  // A file whose latest save is not written: the error of its last attempt (empty when it had
  // not been tried when the time ran out), or an append that still waits.
  struct Unsaved {
    QString path;
    QString error;
    bool operator==(const Unsaved&) const = default;
  };
  explicit RecordWriter(Report report, int retryMs = kRetryMs, Write write = {}, Appender append = {});
  // Waits up to kFinishMs for what is queued, then ends the thread.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  void Save(const QString& path, std::vector<uint8_t> record);
  // prepare, when given, runs first, on the writer's thread (it may create the file); an error
  // it throws is the append's. done, when given, is told how the append went.
  void Append(const QString& path, std::vector<std::string> pieces, AppendDone done = {},
              std::function<void()> prepare = {});
  // Waits up to timeoutMs until every save and append asked so far has been tried; the files
  // whose latest save is not written (failed, or still waiting when the time ran out) or whose
  // append still waits, in the order asked.
  std::vector<Unsaved> Flush(int timeoutMs);

  static constexpr int kRetryMs = 5000;
  static constexpr int kFinishMs = 3000;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<WorkerThread> thread_;
};

// Makes writer the one SaveRecordSoon uses; null: none (saves are written at once).
void SetRecordWriter(RecordWriter* writer);
// Saves record to path through the installed writer, which reports a failure itself; without
// one writes it at once and throws its error.
void SaveRecordSoon(const QString& path, std::vector<uint8_t> record);
// Appends pieces to the file at path (after prepare, when given) through the installed writer,
// which tells done how it went, or reports a failure itself when done is empty. Without a
// writer the append is made at once: done is told before this returns; without done its error
// is thrown.
void AppendSoon(const QString& path, std::vector<std::string> pieces, RecordWriter::AppendDone done = {},
                std::function<void()> prepare = {});
// The installed writer's Flush; none installed: nothing is waiting.
std::vector<RecordWriter::Unsaved> FlushRecords(int timeoutMs);
