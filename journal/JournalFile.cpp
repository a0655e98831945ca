#include "journal/JournalFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
constexpr off_t kScanChunk = 4096;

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

// Offset just after the last line end of the file's first size bytes (0 when none).
off_t EndOfLastLine(int fd, off_t size) {
  char buffer[kScanChunk];
  for (off_t end = size; end > 0;) {
    const off_t start = std::max<off_t>(0, end - kScanChunk);
    const ssize_t got = ::pread(fd, buffer, static_cast<size_t>(end - start), start);
    if (got <= 0) return 0;
    for (ssize_t i = got - 1; i >= 0; --i)
      if (buffer[i] == '\n') return start + i + 1;
    end = start;
  }
  return 0;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  auto left = static_cast<size_t>(bytes.size());
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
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
  error_ = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err)));
  return false;
}

bool JournalFile::Open(const QString& path) {
  Close();
  QDir().mkpath(QFileInfo(path).absolutePath());
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return Fail(QStringLiteral("cannot open %1").arg(path), errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(QStringLiteral("cannot read %1").arg(path), errno);
  off_t size = st.st_size;
  const off_t whole = EndOfLastLine(fd_, size);
  if (whole != size) {  // an unfinished last line: a write cut short by a crash or a power cut
    if (::ftruncate(fd_, whole) != 0) return Fail(QStringLiteral("cannot repair %1").arg(path), errno);
    size = whole;
  }
  if (size == 0 && !WriteAll(fd_, kJournalHeader.toUtf8() + "\r\n")) {
    const int err = errno;
    if (::ftruncate(fd_, 0) != 0) {}
    return Fail(QStringLiteral("cannot write %1").arg(path), err);
  }
  error_.clear();
  return true;
}

bool JournalFile::Append(const JournalLine& line) {
  if (fd_ < 0) return false;
  const off_t before = ::lseek(fd_, 0, SEEK_END);
  if (!WriteAll(fd_, FormatJournalLine(line))) {
    const int err = errno;
    if (before >= 0 && ::ftruncate(fd_, before) != 0) {}  // nothing more can be done for the file
    return Fail(QStringLiteral("cannot write the journal"), err);
  }
  if (::fdatasync(fd_) != 0) return Fail(QStringLiteral("cannot sync the journal"), errno);
  error_.clear();
  return true;
}

void JournalFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool AppendJournalLine(const QString& path, const JournalLine& line, QString* error) {
  JournalFile file;
  const bool ok = file.Open(path) && file.Append(line);
  if (error) *error = file.error();
  return ok;
}

std::vector<JournalLine> ReadJournal(const QString& path, std::size_t maxLines) {
  constexpr qint64 kBytesPerLine = 512;
  QFile file(path);
  std::vector<JournalLine> lines;
  if (maxLines == 0 || !file.open(QIODevice::ReadOnly)) return lines;
  const qint64 tail = std::min<qint64>(file.size(), static_cast<qint64>(maxLines) * kBytesPerLine);
  file.seek(file.size() - tail);
  QList<QByteArray> raw = file.readAll().split('\n');
  if (tail < file.size() && !raw.isEmpty()) raw.removeFirst();  // starts inside a line
  for (const QByteArray& bytes : raw) {
    QByteArray text = bytes;
    if (text.endsWith('\r')) text.chop(1);
    if (const std::optional<JournalLine> line = ParseJournalLine(QString::fromUtf8(text))) lines.push_back(*line);
  }
  if (lines.size() > maxLines) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(maxLines));
  return lines;
}
