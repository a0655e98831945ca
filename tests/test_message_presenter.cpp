#include "platform/MessagePresenter.h"
#include "ui/DialogMessagePresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QTest>
#include <cstdio>
#include <functional>
#include <vector>
#include <unistd.h>

Q_DECLARE_METATYPE(Answer)

namespace {
// What action writes on standard error.
QByteArray StderrOf(const std::function<void()>& action) {
  QTemporaryFile capture;
  if (!capture.open()) qFatal("no temporary file");
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  dup2(capture.handle(), STDERR_FILENO);
  action();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  capture.seek(0);
  return capture.readAll();
}

// Sets waited when a box is left waiting: the first event its loop runs finds it and closes it.
void CatchWaitingBox(QObject* context, bool& waited) {
  QTimer::singleShot(0, context, [&waited] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      waited = true;
      box->close();
    }
  });
}
}  // namespace

// The program's own message boxes on a platform nobody watches: a headless start (no boards, a
// permission problem) must say what is wrong on standard error and go on instead of waiting
// forever for an OK that no one can press.
class MessagePresenterTest : public QObject {
  Q_OBJECT
 private slots:
  // The window's presenter, as OvenApplication installs it.
  void initTestCase() { SetDefaultMessagePresenter(&dialogs_); }
  void cleanupTestCase() { SetDefaultMessagePresenter(nullptr); }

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

    bool waited = false;
    CatchWaitingBox(this, waited);
    const QByteArray shown = StderrOf([&] { DialogMessagePresenter().Show({text, caption, MessageIcon::Error}); });
    QCoreApplication::processEvents();

    QVERIFY(!waited);
    QCOMPARE(shown, written);
  }

  // An unattended question gets its default answer, No, at once, and says so.
  void offscreenQuestionGetsTheDefaultAnswer() {
    SetBoxesUnattendedOnOffscreen(true);
    bool waited = false;
    CatchWaitingBox(this, waited);
    Answer answer = Answer::Yes;
    const QByteArray shown = StderrOf([&] {
      answer = DialogMessagePresenter().Ask({QStringLiteral("Leave it?"), QStringLiteral("Close"), MessageIcon::Question}, {});
    });
    QCoreApplication::processEvents();

    QVERIFY(!waited);
    QCOMPARE(answer, Answer::No);
    QCOMPARE(shown, QByteArray("Close: Leave it?\nClose: answered No\n"));
  }

  // A message from supervision is handed over and the caller goes on: the box is up, not modal,
  // plain text, and journalled once; closing it deletes it.
  void handedMessageDoesNotWait() {
    SetBoxesUnattendedOnOffscreen(false);
    std::vector<MessageBoxRecord> observed;
    SetMessageObserver([&](const MessageBoxRecord& box) { observed.push_back(box); });
    bool waited = false;
    CatchWaitingBox(this, waited);
    const QString text = QStringLiteral("Zone <b>2</b> tripped");
    const QByteArray shown = StderrOf([&] { HandMessageToWindow(text, QStringLiteral("Error"), MessageIcon::Error); });
    SetMessageObserver({});
    QCOMPARE(shown, QByteArray("Error: Zone <b>2</b> tripped\n"));
    QCOMPARE(observed.size(), std::size_t(1));
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QStringLiteral("HandedMessage") && w->isVisible()) box = qobject_cast<QMessageBox*>(w);
    QVERIFY(box);
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QCOMPARE(box->text(), text);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QPointer<QMessageBox> watched(box);
    box->button(QMessageBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!watched);
    QCoreApplication::processEvents();
    QVERIFY(!waited);
  }

  // A question someone can answer: plain text, Yes and No with No the default, and every way
  // of closing it without choosing Yes answers No.
  void attendedQuestion_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<Answer>("answer");
    QTest::newRow("Yes clicked") << "yes" << Answer::Yes;
    QTest::newRow("No clicked") << "no" << Answer::No;
    QTest::newRow("Enter") << "enter" << Answer::No;
    QTest::newRow("Escape") << "escape" << Answer::No;
    QTest::newRow("close box") << "close" << Answer::No;
  }
  void attendedQuestion() {
    QFETCH(QString, action);
    QFETCH(Answer, answer);
    SetBoxesUnattendedOnOffscreen(false);
    const QString text = QStringLiteral("Rack <b>1</b> is powered.");
    bool seen = false;
    bool plainYesNo = false;
    bool defaultNo = false;
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen = true;
      plainYesNo = box->text() == text && box->textFormat() == Qt::PlainText &&
                   box->standardButtons() == (QMessageBox::Yes | QMessageBox::No);
      defaultNo = box->defaultButton() == box->button(QMessageBox::No);
      if (action == QLatin1String("yes")) box->button(QMessageBox::Yes)->click();
      if (action == QLatin1String("no")) box->button(QMessageBox::No)->click();
      if (action == QLatin1String("enter")) QTest::keyClick(box, Qt::Key_Return);
      if (action == QLatin1String("escape")) QTest::keyClick(box, Qt::Key_Escape);
      if (action == QLatin1String("close")) box->close();
    });
    const Answer given = DialogMessagePresenter().Ask({text, QStringLiteral("Close"), MessageIcon::Question}, {});
    QVERIFY(seen);
    QVERIFY(plainYesNo);
    QVERIFY(defaultNo);
    QCOMPARE(given, answer);
  }

 private:
  DialogMessagePresenter dialogs_;
};

QTEST_MAIN(MessagePresenterTest)
#include "test_message_presenter.moc"
