#pragma once
// A real full disk under the program's files: a tmpfs of a few pages mounted on a folder for
// the lifetime of the object, filled up and given room again on demand. Mounting needs root
// (the suite runs as root in CI); a test without it skips.
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

class TinyDisk {
 public:
  // Mounts the tmpfs on folder (made when missing); what the folder held is hidden meanwhile.
  explicit TinyDisk(const QString& folder, int kib = 64) : folder_(QDir(folder).absolutePath()) {
    QDir().mkpath(folder_);
    const QByteArray options = QByteArrayLiteral("size=") + QByteArray::number(kib) + QByteArrayLiteral("k,mode=0777");
    mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
  }
  // Unmounted even while the program still holds a file there (the program may be gone later).
  ~TinyDisk() {
    if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
  }
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;

  bool mounted() const { return mounted_; }
  QString folder() const { return folder_; }

  // Takes every free page with a filler file: every write that needs a new page fails with
  // ENOSPC (a file's partly used last page still takes bytes up to its end, as on any disk).
  void fill() {
    const int fd = ::open(QFile::encodeName(Filler()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {  // up to a short write, then ENOSPC
    }
    ::close(fd);
  }
  // Gives the room back.
  void makeRoom() { QFile::remove(Filler()); }

 private:
  QString Filler() const { return folder_ + QStringLiteral("/.filler"); }

  QString folder_;
  bool mounted_ = false;
};
