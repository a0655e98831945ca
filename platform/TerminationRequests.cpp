/*
 * Turns termination signals into ordinary calls on the event loop through a pipe shared by the
 * whole process. The handler writes the signal's number, the notifier wakes the loop, and Drain
 * hands each number to the callback.
 */
#include "platform/TerminationRequests.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};
struct sigaction previous[std::size(TerminationRequests::kSignals)];

// Async-signal-safe: one byte, the signal's number, into the pipe; a full pipe already holds
// enough requests.
void OnSignal(int signal) {
  // The interrupted code may be about to read errno, which write can change.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  const ssize_t written = ::write(pipeFds[1], &byte, 1);
  (void)written;
  errno = savedErrno;
}

}  // namespace

TerminationRequests::TerminationRequests(std::function<void(int)> onRequest) : onRequest_(std::move(onRequest)) {
  Q_ASSERT(pipeFds[0] < 0);
  // Non-blocking at both ends: the handler must not hang on a full pipe, and Drain's last read
  // must return on an empty one.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their default action
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

TerminationRequests::~TerminationRequests() {
  if (pipeFds[0] < 0) return;
  // The earlier handlers return before the pipe closes, so OnSignal cannot write to a closed
  // descriptor.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  delete notifier_;
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  pipeFds[0] = pipeFds[1] = -1;
}

void TerminationRequests::Drain() {
  unsigned char byte = 0;
  while (::read(pipeFds[0], &byte, 1) == 1) onRequest_(byte);
}

void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }
