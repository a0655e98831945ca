#include "platform/MessagePresenter.h"

#include <QApplication>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

// The program's own message boxes on a platform nobody watches: a headless start (no boards, a
// permission problem) must say what is wrong on standard error and go on instead of waiting
// forever for an OK that no one can press.
class MessagePresenterTest : public QObject {
  Q_OBJECT
 private slots:
  void offscreenBoxIsWrittenAndDoesNotWait_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("missing board") << "PCI-A12-16A not found!" << "Error" << QByteArray("Error: PCI-A12-16A not found!\n");
    QTest::newRow("umlaut and percent") << QString::fromUtf8("K\u00fchler 100% aus") << "INFO"
                                        << QByteArray("INFO: K\xc3\xbchler 100% aus\n");
    QTest::newRow("empty text") << "" << "Error" << QByteArray("Error: \n");
  }
  void offscreenBoxIsWrittenAndDoesNotWait() {
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(QByteArray, written);
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    SetBoxesUnattendedOnOffscreen(true);

    // A box left waiting is found by the first event its loop runs, recorded and closed.
    bool waited = false;
    QTimer::singleShot(0, this, [&waited] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        waited = true;
        box->close();
      }
    });
    QTemporaryFile capture;
    QVERIFY(capture.open());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    DialogMessagePresenter().Show({text, caption, MessageIcon::Error});
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    QCoreApplication::processEvents();

    QVERIFY(!waited);
    capture.seek(0);
    QCOMPARE(capture.readAll(), written);
  }
};

QTEST_MAIN(MessagePresenterTest)
#include "test_message_presenter.moc"
