// Hand-overs between a sending thread and the receiver's event loop: every value in order, or
// only the latest while the receiver is busy; nothing reaches a receiver that has gone; a
// waited-for piece of work comes back with its exception.
#include "platform/HandOver.h"

#include <QThread>
#include <QTest>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
constexpr int kValues = 500;

// Runs send on a thread of its own and waits for it; the receiver's loop does not run meanwhile.
void SendFromAnotherThread(const std::function<void()>& send) {
  std::unique_ptr<QThread> sender(QThread::create(send));
  sender->start();
  sender->wait();
}
}  // namespace

class HandOverTest : public QObject {
  Q_OBJECT

 private slots:
  void everyValueInOrder() {
    QObject receiver;
    std::vector<int> received;
    const auto hand = EachOnThreadOf<int>(&receiver, [&](const int& v) { received.push_back(v); });
    SendFromAnotherThread([&] {
      for (int v = 1; v <= kValues; ++v) hand(v);
    });
    QVERIFY(received.empty());  // queued, not called on the sender's thread
    QTRY_COMPARE(received.size(), std::size_t{kValues});
    for (int v = 1; v <= kValues; ++v) QCOMPARE(received[static_cast<std::size_t>(v - 1)], v);
  }

  void onlyTheLatestWhileTheReceiverIsBusy() {
    QObject receiver;
    std::vector<int> received;
    const auto hand = LatestOnThreadOf<int>(&receiver, [&](const int& v) { received.push_back(v); });
    SendFromAnotherThread([&] {
      for (int v = 1; v <= kValues; ++v) hand(v);
    });
    QTRY_VERIFY(!received.empty());
    QCoreApplication::processEvents();
    QCOMPARE(received, std::vector<int>{kValues});
    hand(kValues + 1);  // on the receiver's own thread: at once
    QCOMPARE(received.back(), kValues + 1);
  }

  void nothingReachesAReceiverThatHasGone() {
    auto receiver = std::make_unique<QObject>();
    std::atomic<int> calls = 0;
    const auto each = EachOnThreadOf<int>(receiver.get(), [&](const int&) { ++calls; });
    const auto latest = LatestOnThreadOf<int>(receiver.get(), [&](const int&) { ++calls; });
    SendFromAnotherThread([&] {
      each(1);
      latest(2);
    });
    receiver.reset();
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QCOMPARE(calls.load(), 0);
  }

  void waitedWorkRunsThereAndBringsItsErrorBack() {
    QThread worker;
    QObject target;
    target.moveToThread(&worker);
    worker.start();
    QThread* ranOn = nullptr;
    RunOnAndWait(&target, [&] { ranOn = QThread::currentThread(); });
    QCOMPARE(ranOn, &worker);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, RunOnAndWait(&target, [] { throw std::runtime_error("refused"); }));
    RunOnAndWait(&target, [&] { target.moveToThread(QCoreApplication::instance()->thread()); });
    worker.quit();
    worker.wait();
  }
};

QTEST_MAIN(HandOverTest)
#include "test_hand_over.moc"
