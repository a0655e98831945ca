#pragma once
// Shared by every fuzz target: a front-to-back byte reader, a check that stops the run on a
// broken property, a message presenter that only collects, and a scratch folder in memory.
#include "platform/MessagePresenter.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <unistd.h>

namespace fuzz {

// Reads from the front of the input; past its end every read gives zeros.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
    return value;
  }
  std::vector<uint8_t> Bytes(std::size_t count) {
    const std::size_t n = std::min(count, size_ - pos_);
    std::vector<uint8_t> bytes(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return bytes;
  }
  QByteArray Text(std::size_t count) {
    const std::vector<uint8_t> bytes = Bytes(count);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }
  std::vector<uint8_t> Rest() { return Bytes(size_ - pos_); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A property every input must keep; a broken one stops the run like a crash.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "Property broken: %s\n", what);
  std::abort();
}

// Keeps the texts of the message boxes instead of showing them.
class CollectingPresenter final : public MessagePresenter {
 public:
  void Show(const MessageBoxRecord& box) override { texts << box.text; }
  QStringList texts;
};

// A folder for the files of one run, in memory where /dev/shm exists; made at the first call
// and removed when the process exits normally.
inline QString ScratchFolder() {
  struct Folder {
    QString path;
    Folder() {
      const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
      path = QStringLiteral("%1/oven-fuzz-%2").arg(base).arg(::getpid());
      QDir().mkpath(path);
    }
    ~Folder() { QDir(path).removeRecursively(); }
  };
  static const Folder folder;
  return folder.path;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(), "scratch file written");
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace fuzz
