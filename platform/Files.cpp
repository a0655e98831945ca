#include "platform/Files.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

// A path whose directory is missing is an invalid filename, as on the original system.
[[noreturn]] void ThrowOpenError(const QString& path, int err) {
  if (err == ENOENT && !QFileInfo(path).absoluteDir().exists()) throw IoError(IoError::kInvalidFilename);
  if (path.isEmpty()) throw IoError(IoError::kInvalidFilename);
  throw IoError(IoError::CodeFromErrno(err));
}

int OpenOrThrow(const QString& path, int flags) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = path.isEmpty() ? -1 : ::open(native.constData(), flags | O_CLOEXEC, 0666);
  if (fd < 0) ThrowOpenError(path, path.isEmpty() ? ENOENT : errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw IoError(IoError::kAccessDenied);
  }
  return fd;
}

void CloseOrThrow(int fd) {
  if (::close(fd) != 0) throw IoError(IoError::CodeFromErrno(errno));
}

// Reads up to size bytes; returns how many were read.
std::size_t ReadFully(int fd, uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw IoError(IoError::CodeFromErrno(err));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void WriteFully(int fd, const uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      const int code = IoError::CodeFromErrno(err);
      throw IoError(code == IoError::kDiskFull || err == ENOSPC ? IoError::kDiskFull : code);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::vector<uint8_t> ReadRecordFrom(const QString& path, int flags, std::size_t size, std::vector<uint8_t>* partial) {
  const int fd = OpenOrThrow(path, flags);
  std::vector<uint8_t> record(size, 0);
  const std::size_t got = ReadFully(fd, record.data(), size);
  if (got < size) {
    ::close(fd);
    if (partial) *partial = record;
    throw IoError(IoError::kReadBeyondEnd);
  }
  CloseOrThrow(fd);
  return record;
}

}  // namespace

bool FileExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }
bool DirectoryExists(const QString& path) { return QFileInfo(path).isDir(); }
void CreateDirectoryLevel(const QString& path) { QDir().mkdir(path); }

QString FindCaseInsensitive(const QString& directory, const QString& name) {
  const QDir dir(directory);
  const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& entry : entries)
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
  return dir.filePath(name);
}

std::vector<uint8_t> ReadRecord(const QString& path, std::size_t size, std::vector<uint8_t>* partial) {
  return ReadRecordFrom(path, O_RDWR, size, partial);
}

std::vector<uint8_t> ReadRecordReadOnly(const QString& path, std::size_t size) {
  return ReadRecordFrom(path, O_RDONLY, size, nullptr);
}

void WriteRecord(const QString& path, const std::vector<uint8_t>& record) {
  const int fd = OpenOrThrow(path, O_RDWR | O_CREAT | O_TRUNC);
  WriteFully(fd, record.data(), record.size());
  CloseOrThrow(fd);
}

void CreateTextFile(const QString& path, const std::string& text) {
  const int fd = OpenOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
  WriteFully(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  CloseOrThrow(fd);
}

AppendFile::AppendFile(const QString& path) : fd_(OpenOrThrow(path, O_WRONLY | O_APPEND)) {}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

void AppendFile::Write(const std::string& bytes) {
  const int fd = fd_;
  fd_ = -1;  // WriteFully closes the file on failure
  WriteFully(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  fd_ = fd;
}

void AppendFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0) CloseOrThrow(fd);
}

}  // namespace files
