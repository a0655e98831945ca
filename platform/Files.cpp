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

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// A path whose directory is missing is an invalid filename, as on the original system.
[[noreturn]] void ThrowOpenError(const QString& path, int err) {
  if (err == ENOENT && !QFileInfo(path).absoluteDir().exists()) throw IoError(IoError::kInvalidFilename);
  if (err == ENXIO) throw NotOrdinaryFileError(path);  // a named pipe with no reader
  throw IoError(IoError::CodeFromErrno(err));
}

IoError WriteError(int err) {
  const int code = IoError::CodeFromErrno(err);
  return IoError(err == ENOSPC || code == IoError::kDiskFull ? IoError::kDiskFull : code);
}

void ThrowIfNotOrdinary(const QString& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) throw NotOrdinaryFileError(path);
}

// Opens an ordinary file without ever waiting: what the path names is looked at first, so a
// device is never opened at all, and the open itself cannot block on a named pipe that
// replaced the file in between; the open descriptor is checked once more.
int OpenOrThrow(const QString& path, int flags) {
  if (path.isEmpty()) throw IoError(IoError::kInvalidFilename);
  const QByteArray native = Native(path);
  struct stat st {};
  if (::stat(native.constData(), &st) == 0) ThrowIfNotOrdinary(path, st);
  const int fd = ::open(native.constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) ThrowOpenError(path, errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw NotOrdinaryFileError(path);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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

// Writes all bytes; returns 0, or the error that stopped it (ENOSPC for a write that wrote
// nothing). Leaves the descriptor open.
int WriteAll(int fd, const void* bytes, std::size_t size) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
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

// The temporary file of an atomic write: beside the file, so the rename stays in one file
// system; removed again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const QString& path)
      : path_(QFileInfo(path).dir().filePath(QLatin1Char('.') + QFileInfo(path).fileName() + QStringLiteral(".new"))),
        native_(Native(path_)) {
    ::unlink(native_.constData());  // a leftover of an earlier crash
    fd_ = ::open(native_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowOpenError(path_, errno);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(native_.constData());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  void CloseOrThrow() {
    const int fd = fd_;
    fd_ = -1;
    files::CloseOrThrow(fd);
  }
  void RenameOrThrow(const QString& target) {
    if (::rename(native_.constData(), Native(target).constData()) != 0) throw IoError(IoError::CodeFromErrno(errno));
    renamed_ = true;
  }

 private:
  QString path_;
  QByteArray native_;
  int fd_ = -1;
  bool renamed_ = false;
};

// Refuses to replace a file that its owner made read-only, as writing into it would.
void RefuseReadOnly(const QByteArray& native) {
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS))
    throw IoError(IoError::kAccessDenied);
}

// The new file takes the permissions of the one it replaces.
void KeepMode(int fd, const QByteArray& native) {
  struct stat st {};
  if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
}

void SyncFolder(const QString& path) {
  const int dir = ::open(Native(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw IoError(IoError::CodeFromErrno(errno));
  const int result = ::fsync(dir);
  const int err = errno;
  ::close(dir);
  if (result != 0 && err != EINVAL) throw IoError(IoError::CodeFromErrno(err));  // EINVAL: cannot be synced
}

}  // namespace

bool FileExists(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && ::stat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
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
  if (path.isEmpty()) throw IoError(IoError::kInvalidFilename);
  const QByteArray native = Native(path);
  RefuseReadOnly(native);
  TemporaryFile temporary(path);
  KeepMode(temporary.fd(), native);
  if (const int err = WriteAll(temporary.fd(), record.data(), record.size())) throw WriteError(err);
  if (::fsync(temporary.fd()) != 0) throw WriteError(errno);
  temporary.CloseOrThrow();
  temporary.RenameOrThrow(path);
  SyncFolder(path);
}

bool CreateTextFileIfMissing(const QString& path, const std::string& text) {
  if (path.isEmpty()) throw IoError(IoError::kInvalidFilename);
  const QByteArray native = Native(path);
  struct stat st {};
  if (::stat(native.constData(), &st) == 0) {
    ThrowIfNotOrdinary(path, st);
    return false;
  }
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EEXIST) return false;  // created in between: it exists
  if (fd < 0) ThrowOpenError(path, errno);
  if (const int err = WriteAll(fd, text.data(), text.size())) {
    ::close(fd);
    ::unlink(native.constData());  // ours, and not whole: a later start would take it for a log with its header
    throw WriteError(err);
  }
  CloseOrThrow(fd);
  return true;
}

void AppendPieces(const QString& path, const std::vector<std::string>& pieces) {
  AppendFile file(path);  // never re-creates a missing file
  for (const std::string& piece : pieces) file.Write(piece);
  file.Close();
}

AppendFile::AppendFile(const QString& path) : fd_(OpenOrThrow(path, O_WRONLY | O_APPEND)) {}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

void AppendFile::Write(const std::string& bytes) {
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  const int err = WriteAll(fd_, bytes.data(), bytes.size());
  if (err == 0) return;
  if (end >= 0) {
    const int cut = ::ftruncate(fd_, end);  // the file ends on the last whole piece again
    (void)cut;  // the write's own error is the one to report
  }
  ::close(fd_);
  fd_ = -1;
  throw WriteError(err);
}

void AppendFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0) CloseOrThrow(fd);
}

}  // namespace files
