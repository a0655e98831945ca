#include "journal/JournalFile.h"

#include "journal/FileCalls.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
constexpr off_t kScanChunk = 4096;
// What a start reads of the journal's end: about this much per line asked for, at most kReadLimit.
constexpr std::size_t kBytesPerLine = 512;
constexpr std::size_t kReadLimit = std::size_t{64} << 20;

QString NumberField(int n) { return n > 0 ? QString::number(n) : QString(); }

// The fields of one CSV line; nullopt when a quote is left open.
std::optional<QStringList> SplitCsv(const QString& text) {
  QStringList fields;
  QString field;
  bool quoted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c != QLatin1Char('"')) field += c;
      else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) field += text[++i];
      else quoted = false;
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(',')) {
      fields << field;
      field.clear();
    } else {
      field += c;
    }
  }
  if (quoted) return std::nullopt;
  fields << field;
  return fields;
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Offset just after the last line end (LF or CR: a file edited elsewhere may end its lines in
// CR alone) of the file's first size bytes, 0 when there is none; nullopt with errno set when
// a read failed: then nothing about the file's end is known.
std::optional<off_t> EndOfLastLine(int fd, off_t size) {
  char buffer[kScanChunk];
  for (off_t end = size; end > 0;) {
    const off_t start = std::max<off_t>(0, end - kScanChunk);
    if (!ReadFullyAt(fd, buffer, static_cast<size_t>(end - start), start)) return std::nullopt;
    for (off_t i = end - start - 1; i >= 0; --i)
      if (IsLineEnd(buffer[i])) return start + i + 1;
    end = start;
  }
  return 0;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  auto left = static_cast<size_t>(bytes.size());
  while (left > 0) {
    const ssize_t written = JournalFileCalls().Write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  return true;
}

QString Failure(const QString& what, int err) {
  return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err)));
}

// Makes the file end on a whole line: cuts off an unfinished last line, and writes the header
// into an empty file. Only a last line read to the file's end without its line end is cut; a
// read that fails leaves the file as it is. The file's size after it, or why it failed.
std::variant<off_t, QString> RepairEnd(int fd, const QString& path) {
  FileCalls& calls = JournalFileCalls();
  struct stat st {};
  if (calls.Fstat(fd, &st) != 0) return Failure(QStringLiteral("cannot read %1").arg(path), errno);
  off_t size = st.st_size;
  const std::optional<off_t> whole = EndOfLastLine(fd, size);
  if (!whole) return Failure(QStringLiteral("cannot read %1").arg(path), errno);
  if (*whole != size) {  // an unfinished last line: a write cut short by a crash or a power cut
    if (calls.Truncate(fd, *whole) != 0) return Failure(QStringLiteral("cannot repair %1").arg(path), errno);
    size = *whole;
  }
  if (size > 0) return size;
  const QByteArray header = kJournalHeader.toUtf8() + "\r\n";
  if (!WriteAll(fd, header)) {
    const int err = errno;
    if (calls.Truncate(fd, 0) != 0) {}
    return Failure(QStringLiteral("cannot write %1").arg(path), err);
  }
  return static_cast<off_t>(header.size());
}
}  // namespace

QString CsvField(QString text) {
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))) return text;
  text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + text + QLatin1Char('"');
}

QByteArray FormatJournalLine(const JournalLine& line) {
  const QStringList fields = {line.when.toString(kDateFormat), line.when.toString(kTimeFormat), NumberField(line.zone),
                              NumberField(line.supply), CsvField(line.event), CsvField(line.details)};
  return fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

std::optional<JournalLine> ParseJournalLine(const QString& text) {
  const std::optional<QStringList> fields = SplitCsv(text);
  if (!fields || fields->size() != 6) return std::nullopt;
  const QDate date = QDate::fromString(fields->at(0), kDateFormat);
  const QTime time = QTime::fromString(fields->at(1), kTimeFormat);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return JournalLine{QDateTime(date, time), fields->at(2).toInt(), fields->at(3).toInt(), fields->at(4), fields->at(5)};
}

JournalFile::~JournalFile() { Close(); }

bool JournalFile::Fail(const QString& what, int err) {
  error_ = Failure(what, err);
  return false;
}

bool JournalFile::Open(const QString& path, bool createFolder) {
  Close();
  if (createFolder) QDir().mkpath(QFileInfo(path).absolutePath());
  const int fd = OpenOrdinaryFile(path, O_RDWR | O_APPEND | O_CREAT);
  if (fd < 0) {
    error_ = OpenFailureText(path, -fd);
    return false;
  }
  fd_ = fd;
  const std::variant<off_t, QString> repaired = RepairEnd(fd_, path);
  if (const QString* problem = std::get_if<QString>(&repaired)) {
    error_ = *problem;
    Close();  // a file whose end is not known is not written to
    return false;
  }
  path_ = path;
  end_ = std::get<off_t>(repaired);
  error_.clear();
  return true;
}

bool JournalFile::IsCurrent() const {
  if (fd_ < 0) return false;
  FileCalls& calls = JournalFileCalls();
  struct stat atPath {}, open {};
  if (calls.Lstat(QFile::encodeName(path_).constData(), &atPath) != 0 || calls.Fstat(fd_, &open) != 0) return false;
  return atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino && open.st_size >= end_;
}

bool JournalFile::Append(const JournalLine& line) {
  if (fd_ < 0) return false;
  FileCalls& calls = JournalFileCalls();
  const off_t before = calls.SeekEnd(fd_);
  const QByteArray bytes = FormatJournalLine(line);
  // A line that is not on the disk whole is taken back, so that writing it again later
  // neither tears it nor doubles it.
  const auto takeBack = [&](const QString& what) {
    const int err = errno;
    if (before >= 0 && calls.Truncate(fd_, before) != 0) {}  // nothing more can be done for the file
    return Fail(what, err);
  };
  if (!WriteAll(fd_, bytes)) return takeBack(QStringLiteral("cannot write the journal"));
  if (calls.Sync(fd_) != 0) return takeBack(QStringLiteral("cannot sync the journal"));
  if (before >= 0) end_ = before + bytes.size();
  error_.clear();
  return true;
}

void JournalFile::Close() {
  if (fd_ >= 0) JournalFileCalls().Close(fd_);
  fd_ = -1;
}

bool AppendJournalLine(const QString& path, const JournalLine& line, QString* error) {
  JournalFile file;
  const bool ok = file.Open(path) && file.Append(line);
  if (error) *error = file.error();
  return ok;
}

std::vector<JournalLine> ParseJournalTail(const QByteArray& tail, std::size_t maxLines, bool startsInsideLine) {
  std::vector<JournalLine> lines;
  QByteArray text = tail;
  text.replace('\r', '\n');  // CRLF, LF or CR alone: each ends a line (the empty ones between read as none)
  QList<QByteArray> raw = text.split('\n');
  if (startsInsideLine && !raw.isEmpty()) raw.removeFirst();
  for (const QByteArray& bytes : raw)
    if (const std::optional<JournalLine> line = ParseJournalLine(QString::fromUtf8(bytes))) lines.push_back(*line);
  if (lines.size() > maxLines) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(maxLines));
  return lines;
}

std::vector<JournalLine> ReadJournal(const QString& path, std::size_t maxLines) {
  if (maxLines == 0) return {};
  const int fd = OpenOrdinaryFile(path, O_RDONLY);
  if (fd < 0) return {};
  FileCalls& calls = JournalFileCalls();
  struct stat st {};
  QByteArray tail;
  off_t from = 0;
  if (calls.Fstat(fd, &st) == 0) {
    const off_t bound = static_cast<off_t>(std::min(maxLines, kReadLimit / kBytesPerLine) * kBytesPerLine);
    from = std::max<off_t>(0, st.st_size - bound);
    tail.resize(static_cast<qsizetype>(st.st_size - from));
    if (!ReadFullyAt(fd, tail.data(), static_cast<size_t>(tail.size()), from)) tail.clear();
  }
  calls.Close(fd);
  return ParseJournalTail(tail, maxLines, from > 0);
}
