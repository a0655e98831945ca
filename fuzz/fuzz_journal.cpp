// data/events.csv as the program reads it at start, thousands of inputs a second: the tail
// that the Events window is filled from, and the repair of an unfinished last line when the
// journal is opened for appending. The file lives in memory (/dev/shm).
//
// Input: the first byte chooses how many lines to read back (1 to 16, so that the tail often
// starts inside a line); the rest is the file.
// Properties: no more lines than asked for come back; every line read formats to a journal
// line that reads back as itself; opening keeps every whole line and cuts at most the
// unfinished last one (a line ends in LF or CR; a file with no whole line becomes the header
// alone), or fails and leaves the file as it was.
#include "FuzzInput.h"

#include "journal/JournalFile.h"

#include <algorithm>

namespace {
// Up to the last line end: LF, or CR alone as a file edited elsewhere may have it.
QByteArray WholeLines(const QByteArray& file) {
  return file.left(std::max(file.lastIndexOf('\n'), file.lastIndexOf('\r')) + 1);
}

void CheckTail(const QString& path, std::size_t maxLines) {
  const std::vector<JournalLine> lines = ReadJournal(path, maxLines);
  fuzz::Require(lines.size() <= maxLines, "no more lines than asked for");
  for (const JournalLine& line : lines) {
    const QByteArray once = FormatJournalLine(line);
    fuzz::Require(once.endsWith("\r\n") && once.count('\n') == 1, "a formatted line is one line");
    const std::optional<JournalLine> back = ParseJournalLine(QString::fromUtf8(once.chopped(2)));
    fuzz::Require(back.has_value() && FormatJournalLine(*back) == once, "a formatted line reads back as itself");
  }
}

void CheckOpen(const QString& path, const QByteArray& original) {
  JournalFile journal;
  const bool opened = journal.Open(path);
  journal.Close();
  const QByteArray after = fuzz::ReadFile(path);
  if (!opened) {
    fuzz::Require(after == original, "a journal that failed to open is left as it was");
    return;
  }
  const QByteArray whole = WholeLines(original);
  fuzz::Require(after == whole || (whole.isEmpty() && after == kJournalHeader.toUtf8() + "\r\n"),
                "opening cuts at most the unfinished last line");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  const std::size_t maxLines = 1 + in.Byte() % 16;
  const std::vector<uint8_t> rest = in.Rest();
  const QByteArray file(reinterpret_cast<const char*>(rest.data()), static_cast<qsizetype>(rest.size()));
  const QString path = fuzz::ScratchFolder() + QStringLiteral("/events.csv");
  fuzz::WriteFile(path, file);
  CheckTail(path, maxLines);
  CheckOpen(path, file);
  return 0;
}
