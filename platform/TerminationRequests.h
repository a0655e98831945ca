#pragma once
// The system's requests to end the program (SIGTERM at shutdown, SIGHUP at logout, SIGINT for
// Ctrl+C in a terminal) arrive on the event loop as a call, instead of ending the process at
// once: the signal handler only writes to a pipe that a QSocketNotifier watches.
#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

class TerminationRequests final : public QObject {
 public:
  // onRequest runs on the event loop, once for every request. One instance at a time; its
  // destruction puts the signals' earlier handling back.
  explicit TerminationRequests(std::function<void(int signal)> onRequest);
  ~TerminationRequests() override;
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

 private:
  void Drain();

  std::function<void(int)> onRequest_;
  QSocketNotifier* notifier_ = nullptr;
};

// A file-size limit makes a write fail (reported as "Disk full") instead of ending the process
// with SIGXFSZ while it supervises the oven.
void IgnoreFileSizeSignal();
