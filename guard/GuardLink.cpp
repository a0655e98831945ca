#include "guard/GuardLink.h"

#include "guard/GuardProtocol.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A copy of fd at 10 or above, so that the child's fixed descriptor numbers never collide
// with a source; close-on-exec, like every descriptor this process opens.
int HighCopy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

// Waits until fd is readable or the time left runs out; false on time-out.
bool WaitReadable(int fd, const QElapsedTimer& since, int timeoutMs) {
  for (;;) {
    const qint64 left = timeoutMs - since.elapsed();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return true;  // the read reports it
  }
}

// Waits at most waitMs for the process of pidFd to end; true when it has.
bool AwaitEnd(int pidFd, int waitMs) {
  if (pidFd < 0) return false;
  QElapsedTimer since;
  since.start();
  for (;;) {
    pollfd p{pidFd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(std::max<qint64>(0, waitMs - since.elapsed())));
    if (r >= 0 || errno != EINTR) return r > 0;
  }
}

QString ExitText(int status) {
  return WIFSIGNALED(status) ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
                             : QStringLiteral("ended with exit code %1").arg(WEXITSTATUS(status));
}

// Spawns the guard in a session of its own (a terminal's Ctrl-C or hang-up reaches the
// program only), with the watch, ready and lock descriptors at their fixed numbers.
int SpawnProcess(pid_t& pid, const std::string& path, const std::vector<std::string>& args, int watchRead,
                 int readyWrite, int lockFd, int lifeFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, watchRead, guardproto::kWatchFd);
  posix_spawn_file_actions_adddup2(&actions, readyWrite, guardproto::kReadyFd);
  if (lockFd >= 0) posix_spawn_file_actions_adddup2(&actions, lockFd, guardproto::kLockFd);
  if (lifeFd >= 0) posix_spawn_file_actions_adddup2(&actions, lifeFd, guardproto::kLifeFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return err;
}
// Tells the guard on the watch pipe fd that the program closes in order.
void SayFarewell(int fd) {
  if (fd < 0) return;
  const char farewell = guardproto::kFarewell;
  // A guard that has gone (EPIPE) needs no farewell; a full pipe is waited for, briefly.
  for (int tries = 0; tries < 100 && write(fd, &farewell, 1) < 0; ++tries) {
    if (errno != EINTR && errno != EAGAIN) break;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, 20);
  }
}
}  // namespace

QString GuardRefusalText(const QString& reason) {
  QString text = reason;
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  return QStringLiteral("The guard process could not take over: %1\n"
                        "The oven controller does not run without it: were the program to end unexpectedly, "
                        "nothing would switch the oven off.")
      .arg(text);
}

GuardLink::GuardLink() = default;

GuardLink::~GuardLink() {
  // No farewell: the watch pipe closing and the life lock let go are what the guard reacts to.
  if (watchFd_ >= 0) SetGuardPipe(-1);
  CloseFd(watchFd_);
  CloseFd(pendingWatch_);
  CloseFd(readyFd_);
  CloseFd(pidFd_);
  ReapStrays();
  for (const Stray& stray : strays_)
    if (stray.pidFd >= 0) close(stray.pidFd);
}

std::optional<QString> GuardLink::Start(const QString& executable, const QStringList& arguments, int lockFd,
                                        int readyTimeoutMs) {
  executable_ = executable;
  arguments_ = arguments;
  lockFd_ = lockFd;
  readyTimeoutMs_ = readyTimeoutMs;
  // Made once, by the thread that starts the first guard and lives as long as the program.
  if (!life_.valid()) life_ = LifeLock::HeldByThisThread();
  std::optional<QString> reason = Launch();
  if (!reason) reason = AwaitReady();
  if (reason) return GuardRefusalText(*reason);
  return std::nullopt;
}

GuardLink::RestartPoll GuardLink::BeginRestart() {
  if (starting()) return PollRestart();
  if (running()) return {RestartState::Ready, {}};
  if (std::optional<QString> refusal = Launch()) return {RestartState::Refused, *refusal};
  return PollRestart();
}

GuardLink::RestartPoll GuardLink::PollRestart() {
  if (!starting()) return {running() ? RestartState::Ready : RestartState::Refused, {}};
  ReapStrays();
  switch (ReadReady()) {
    case ReadyRead::Ready:
      Install();
      return {RestartState::Ready, {}};
    case ReadyRead::Ended:
      return {RestartState::Refused, Refuse(false, 0)};
    case ReadyRead::More:
      break;
  }
  if (launched_.elapsed() >= readyTimeoutMs_) return {RestartState::Refused, Refuse(true, 0)};
  return {RestartState::Waiting, {}};
}

std::optional<QString> GuardLink::Launch() {
  readySaid_.clear();
  int watch[2];
  int ready[2];
  if (pipe2(watch, O_CLOEXEC) != 0) return ErrnoText(errno);
  if (pipe2(ready, O_CLOEXEC) != 0) {
    const int err = errno;
    close(watch[0]);
    close(watch[1]);
    return ErrnoText(err);
  }
  int watchRead = HighCopy(watch[0]);
  int readyWrite = HighCopy(ready[1]);
  int lockCopy = lockFd_ >= 0 ? HighCopy(lockFd_) : -1;
  int lifeCopy = life_.valid() ? HighCopy(life_.fd()) : -1;
  close(watch[0]);
  close(ready[1]);
  readyFd_ = ready[0];

  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(arguments_.size()));
  for (const QString& a : arguments_) args.push_back(a.toStdString());
  int err = (watchRead < 0 || readyWrite < 0 || (lockFd_ >= 0 && lockCopy < 0)) ? EMFILE : 0;
  if (err == 0) err = SpawnProcess(pid_, executable_.toStdString(), args, watchRead, readyWrite, lockCopy, lifeCopy);
  CloseFd(watchRead);
  CloseFd(readyWrite);
  CloseFd(lockCopy);
  CloseFd(lifeCopy);
  if (err != 0) {
    pid_ = -1;
    close(watch[1]);
    CloseFd(readyFd_);
    return QStringLiteral("%1 could not be started (%2)").arg(executable_, ErrnoText(err));
  }
  // The guard is this process's child, not reaped before the link says so: its number
  // cannot be taken by another process meanwhile.
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));  // close-on-exec
  if (pidFd_ < 0) {
    const int pidFdError = errno;
    kill(-pid_, SIGKILL);
    close(watch[1]);
    CloseFd(readyFd_);
    Abandon();
    return QStringLiteral("%1 could not be watched (%2)").arg(executable_, ErrnoText(pidFdError));
  }
  pendingWatch_ = watch[1];  // installed once the guard is ready
  // Read without blocking: a guard that says half a line and goes quiet holds nothing.
  fcntl(readyFd_, F_SETFL, fcntl(readyFd_, F_GETFL) | O_NONBLOCK);
  launched_.start();
  return std::nullopt;
}

GuardLink::ReadyRead GuardLink::ReadReady() {
  for (;;) {
    char buffer[512];
    const ssize_t n = read(readyFd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return ReadyRead::More;
    if (n <= 0) return ReadyRead::Ended;
    readySaid_.append(buffer, n);
    if (readySaid_.startsWith(guardproto::kReady)) return ReadyRead::Ready;
    if (readySaid_.size() > 4096) return ReadyRead::Ended;
  }
}

std::optional<QString> GuardLink::AwaitReady() {
  for (;;) {
    if (!WaitReadable(readyFd_, launched_, readyTimeoutMs_)) return Refuse(true, readyTimeoutMs_);
    switch (ReadReady()) {
      case ReadyRead::Ready:
        Install();
        return std::nullopt;
      case ReadyRead::Ended:
        return Refuse(false, readyTimeoutMs_);
      case ReadyRead::More:
        break;
    }
  }
}

void GuardLink::Install() {
  int newWatch = pendingWatch_;
  pendingWatch_ = -1;
  // Signs of life never block the program: a full pipe drops them. A restart puts the new
  // pipe on the number they are written to already (the gone guard's pipe until then).
  fcntl(newWatch, F_SETFL, fcntl(newWatch, F_GETFL) | O_NONBLOCK);
  if (watchFd_ >= 0 && dup3(newWatch, watchFd_, O_CLOEXEC) >= 0) {
    CloseFd(newWatch);
  } else {
    SetGuardPipe(-1);
    CloseFd(watchFd_);
    watchFd_ = newWatch;
  }
  SetGuardPipe(watchFd_);
}

QString GuardLink::Refuse(bool timedOut, int waitMs) {
  // Not ready: the guard either said why and ended, or must not run on.
  if (timedOut) kill(-pid_, SIGKILL);  // the guard's own process group: it and whatever it started
  CloseFd(pendingWatch_);
  CloseFd(readyFd_);
  Reap(waitMs);
  QString reason = QString::fromUtf8(readySaid_).trimmed();
  if (timedOut)
    reason = QStringLiteral("it did not report within %1 seconds").arg(readyTimeoutMs_ / 1000.0);
  else if (reason.isEmpty())
    reason = QStringLiteral("it ended without a word");
  return reason;
}

bool GuardLink::TakeAnswers() {
  if (readyFd_ < 0) return false;
  bool answered = false;
  for (;;) {
    char buffer[256];
    const ssize_t n = read(readyFd_, buffer, sizeof buffer);
    if (n > 0) {
      answered = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (answered) GuardAnswered();
    return n < 0 && errno == EAGAIN;  // end of file or an error: the guard is going
  }
}

bool GuardLink::Reaped() {
  ReapStrays();
  if (!running() || !AwaitEnd(pidFd_, 0)) return false;
  Reap(0);
  return true;
}

void GuardLink::EndSilent(const QString& how) {
  if (!running()) return;
  kill(-pid_, SIGKILL);  // its own process group: it and whatever it started
  CloseFd(readyFd_);
  endText_ = how;
  Abandon();
}

void GuardLink::Release(int waitMs) {
  if (watchFd_ >= 0) SetGuardPipe(-1);
  SayFarewell(watchFd_);
  SayFarewell(pendingWatch_);  // a guard still starting reads it once it watches
  CloseFd(watchFd_);
  CloseFd(pendingWatch_);
  CloseFd(readyFd_);
  Reap(waitMs);
}

void GuardLink::Reap(int waitMs) {
  if (pid_ <= 0) return;
  int status = 0;
  if (AwaitEnd(pidFd_, waitMs) && waitpid(pid_, &status, WNOHANG) == pid_) {
    endText_ = ExitText(status);
    CloseFd(pidFd_);
    pid_ = -1;
    return;
  }
  Abandon();  // left to end by itself
}

void GuardLink::Abandon() {
  if (pid_ > 0) strays_.push_back({pid_, pidFd_});
  pid_ = -1;
  pidFd_ = -1;
}

void GuardLink::ReapStrays() {
  std::erase_if(strays_, [](const Stray& stray) {
    int status = 0;
    const pid_t r = waitpid(stray.pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR)) return false;  // not yet
    if (stray.pidFd >= 0) close(stray.pidFd);
    return true;
  });
}
