#pragma once
// The event journal's file: data/events.csv, RFC 4180, UTF-8, one line per event with the
// columns date, time, zone, supply, event, details.
//
// Everything in this header needs Qt Core only: no QApplication, no widgets. A process that
// outlives the program (a guard that notices it died) can append its own line with
// AppendJournalLine while the program is gone.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

struct JournalLine {
  QDateTime when;   // local time, to the second
  int zone = 0;     // 0: none
  int supply = 0;   // PS number, 0: none
  QString event;    // what happened ("Zone tripped")
  QString details;  // its facts

  bool operator==(const JournalLine&) const = default;
};

inline const QString kJournalHeader = QStringLiteral("date,time,zone,supply,event,details");

// One CSV field (RFC 4180): quoted when it holds a comma or a quote; a line break becomes a blank.
QString CsvField(QString text);
// The line's bytes with its CRLF. Fields holding a comma or a quote are quoted; a line break
// inside a text is written as a blank, so one event is always one line.
QByteArray FormatJournalLine(const JournalLine& line);
// One line without its line end back into its fields; nullopt for the header or a line that
// is not a journal line.
std::optional<JournalLine> ParseJournalLine(const QString& text);

// An open journal file. Each line goes to the disk in one write and is synced before Append
// returns; a write that fails part-way is cut back, so the file only ever holds whole lines.
class JournalFile {
 public:
  JournalFile() = default;
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Opens (creating with the header line) path for appending; a last line left unfinished by
  // an earlier run is cut off (a line ends in CRLF, LF or CR). False with error() set when
  // the file cannot be opened, is not an ordinary file, or cannot be read to its last line
  // end: the file is then left as it is.
  // The start's open creates the folder when it is missing; a later one (the journal rotated,
  // replaced, or not opened at start) does not: a data folder that has gone is reported, not
  // made again with the journal alone in it.
  bool Open(const QString& path, bool createFolder = true);
  // False with error() set when the line could not be written and synced whole; the file is
  // then unchanged.
  bool Append(const JournalLine& line);
  // Whether the open file is still the journal at its path, as long as this one has written
  // it: false when it was renamed away, removed or replaced (rotated), or cut short in place.
  // Such a journal is opened again before it is written.
  bool IsCurrent() const;
  void Close();
  bool isOpen() const { return fd_ >= 0; }
  const QString& error() const { return error_; }

 private:
  bool Fail(const QString& what, int err);

  int fd_ = -1;
  QString path_;
  off_t end_ = 0;  // the file's size after the last line written
  QString error_;
};

// Opens path, appends one line and closes it again. The guard's entry point.
bool AppendJournalLine(const QString& path, const JournalLine& line, QString* error = nullptr);

// The last maxLines lines of the journal at path, oldest first (fewer when the file is short).
// Reads only the file's end (about 512 bytes per line asked for), and nothing from what is
// not an ordinary file; a read that fails gives no lines.
std::vector<JournalLine> ReadJournal(const QString& path, std::size_t maxLines);
// The journal lines among the bytes of a file's end, oldest first, at most maxLines;
// startsInsideLine: the bytes begin in the middle of a line, whose rest is skipped.
std::vector<JournalLine> ParseJournalTail(const QByteArray& tail, std::size_t maxLines, bool startsInsideLine);
