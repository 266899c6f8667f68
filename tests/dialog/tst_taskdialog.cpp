/*
 * Drives the progress dialog dialg through its constructor, custom progress events and full worker
 * runs on real files in temporary directories. MessageBoxPrompter and DesktopOpener run in
 * recording mode, so questions get scripted answers and opened folders can be checked without any
 * real window. Stopping launchTimer right after construction keeps the worker from starting, which
 * lets the form and the event handling be checked alone. holdWorkerAtStart pauses the worker so
 * that a cancel always finds a task in progress. File tasks move their file to a temporary name
 * inside the constructor, so each test either runs the task to its end or puts the file back.
 */
#include "cipher/keyderivation.h"
#include "common/taskkind.h"
#include "dialog/desktopopener.h"
#include "dialog/dialg.h"
#include "dialog/messageboxprompter.h"
#include "tests/dialog/modaldriver.h"
#include "tests/support/fixtures.h"
#include "tests/support/oracle.h"
#include "worker/errorlog.h"
#include "worker/progressevent.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using fixtures::exists;
using fixtures::readFile;
using fixtures::writeFile;

class TestTaskDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void form();
    void kindTexts_data();
    void kindTexts();
    void progressEvents();
    void completedState_data();
    void completedState();
    void finalEventAfterFailedJobCloses();
    void fileTaskRunsToCompletion_data();
    void fileTaskRunsToCompletion();
    void failedJobClosesAndKeepsFile();
    void takenTemporaryName_data();
    void takenTemporaryName();
    void vanishedFileRefusesStart();
    void cancelAnsweredNo();
    void cancelAnsweredYes();
    void taskCompletedWhileQuestionOpen();
    void escapeGoesThroughCancelRules_data();
    void escapeGoesThroughCancelRules();
    void noCloseWhilePreparing();
    void folderCloseAfterFailedFileAsks();
    void folderTaskRunsToCompletion_data();
    void folderTaskRunsToCompletion();
    void folderCancelAnsweredYes();

private:
    // Widgets are looked up by object name, and a wrong name gives nullptr.
    static QLabel* label(dialg& dialog, const char* name)
    {
        return dialog.findChild<QLabel*>(QLatin1String(name));
    }
    static QPushButton* button(dialg& dialog, const char* name)
    {
        return dialog.findChild<QPushButton*>(QLatin1String(name));
    }
    // Sends one TransactionStartEvent synchronously. text fills both the time field and the file
    // name field, and the flags decide which one the dialog reads.
    static void send(dialg& dialog, bool isFinal, bool isFileName, bool hasTime, bool closeOnFinal,
                     const QString& text = QString());
    // A dialog whose worker waits at its first pause point, so that a cancel always
    // finds the task running.
    static void holdWorkerAtStart(dialg& dialog) { dialog.worker.paused = true; }
    // Checks workerStarted first, so a dialog whose worker never started counts as not running.
    static bool workerRunning(dialg& dialog) { return dialog.workerStarted && dialog.worker.isRunning(); }

    QTemporaryDir m_dir;
    QByteArray m_root;
    QString m_logPath;
    // Every full run derives its numeric key from this key text.
    static constexpr const char* kKey = "Secret42";
};

void TestTaskDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFile::encodeName(m_dir.path());
    m_logPath = m_dir.filePath(QStringLiteral("errorlog.txt"));
    // Every dialog in this class logs to this one file, and init deletes it before each test.
    setErrorLogPath(m_logPath);
    // From here on, prompts and desktop opens are recorded instead of shown.
    MessageBoxPrompter::startRecording();
    DesktopOpener::startRecording();
}

void TestTaskDialog::init()
{
    MessageBoxPrompter::clearRecord();
    DesktopOpener::clearRecord();
    QFile::remove(m_logPath);
}

void TestTaskDialog::send(dialg& dialog, bool isFinal, bool isFileName, bool hasTime, bool closeOnFinal,
                          const QString& text)
{
    TransactionStartEvent event;
    event.isFinal = isFinal;
    event.isFileName = isFileName;
    event.hasTime = hasTime;
    event.closeOnFinal = closeOnFinal;
    event.timeText = text;
    event.fileName = text;
    QCoreApplication::sendEvent(&dialog, &event);
}

void TestTaskDialog::form()
{
    // A folder task on a folder that does not exist. With its launch timer stopped it never runs,
    // so it is only inspected.
    dialg dialog(EncryptFolder, QByteArray(), 1, false, m_root + "/nothing");
    // Stopped before any event loop runs, so the worker is never launched.
    dialog.launchTimer->stop();
    QCOMPARE(dialog.objectName(), QStringLiteral("dialgClass"));
    QCOMPARE(dialog.size(), QSize(540, 140));
    QCOMPARE(dialog.minimumSize(), QSize(540, 140));
    QCOMPARE(dialog.maximumSize(), QSize(540, 140));
    QVERIFY(dialog.isModal());
    QVERIFY(!dialog.isSizeGripEnabled());
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    // There is no close button and no system menu, so closing must go through the dialog's own
    // cancel rules.
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QCOMPARE(dialog.styleSheet(), QStringLiteral("#dialgClass{background-color: rgb(194, 210, 220);}"));

    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    QVERIFY(bar);
    QCOMPARE(bar->geometry(), QRect(10, 40, 521, 16));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(label(dialog, "lblTimeLeft")->text(), QStringLiteral("Estimated Time Left:"));
    QCOMPARE(label(dialog, "lblEstimatedTime")->text(), QStringLiteral("Calculating..."));
    QCOMPARE(label(dialog, "lblTask")->geometry(), QRect(10, 10, 81, 16));
    QCOMPARE(label(dialog, "lblFilename")->geometry(), QRect(90, 10, 441, 16));
    auto* show = dialog.findChild<QCheckBox*>(QStringLiteral("chkShow"));
    QCOMPARE(show->text(), QStringLiteral("Show after completion"));
    QVERIFY(show->isChecked());
    QCOMPARE(button(dialog, "btnOk")->text(), QStringLiteral("OK"));
    QCOMPARE(button(dialog, "btnCancel")->text(), QStringLiteral("Cancel"));
    QVERIFY(!button(dialog, "btnOk")->isEnabled());
    // Both buttons start disabled while the task is being prepared.
    QVERIFY(!button(dialog, "btnCancel")->isEnabled());
}

void TestTaskDialog::kindTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("title");
    QTest::newRow("encrypt file") << int(EncryptFile) << "Encrypting File:"
                                  << "<file>"
                                  << "Encrypting: report.doc";
    QTest::newRow("decrypt file") << int(DecryptFile) << "Decrypting File:"
                                  << "<file>"
                                  << "Decrypting: report.doc";
    QTest::newRow("encrypt folder") << int(EncryptFolder) << "Please wait:"
                                    << "Scanning files for encryption..."
                                    << "Encrypting Folder: photos";
    QTest::newRow("decrypt folder") << int(DecryptFolder) << "Please wait:"
                                    << "Scanning files for decryption..."
                                    << "Decrypting Folder: photos";
}

void TestTaskDialog::kindTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, task);
    QFETCH(QString, filename);
    QFETCH(QString, title);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray file = root + "/report.doc";
    writeFile(file, "content");
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("photos"))));

    // Folder rows also pass the file path, to show that a folder task leaves it where it is.
    dialg dialog(kind, file, 1, false, isFolderTask(kind) ? root + "/photos" : QByteArray());
    dialog.launchTimer->stop();
    QCOMPARE(label(dialog, "lblTask")->text(), task);
    QCOMPARE(label(dialog, "lblFilename")->text(),
             filename == QLatin1String("<file>") ? dir.filePath(QStringLiteral("report.doc")) : filename);
    QCOMPARE(dialog.windowTitle(), title);
    // A file task has moved its file aside already; a folder task touches nothing yet,
    // not even the file path it was given.
    QCOMPARE(exists(file), isFolderTask(kind));
    if (isFileTask(kind)) {
        // The file's content now sits under .bak for encryption or under .xr for decryption.
        QCOMPARE(readFile(file + (kind == EncryptFile ? ".bak" : ".xr")), QByteArray("content"));
        QVERIFY(dialog.startFailed == false);
        // Put it back for the dialog's own sake: it is never started here.
        QVERIFY(QFile::rename(QFile::decodeName(file + (kind == EncryptFile ? ".bak" : ".xr")),
                              QFile::decodeName(file)));
    }
    QVERIFY(MessageBoxPrompter::requests().isEmpty());
}

void TestTaskDialog::progressEvents()
{
    dialg dialog(EncryptFolder, QByteArray(), 1, false, m_root + "/nothing");
    dialog.launchTimer->stop();
    auto* bar = dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"));

    // A file announcement only changes the file name, whatever else it carries.
    send(dialog, true, true, true, true, QStringLiteral("/a/b.txt"));
    QCOMPARE(label(dialog, "lblFilename")->text(), QStringLiteral("/a/b.txt"));
    QCOMPARE(bar->value(), 0);
    QVERIFY(!dialog.completed);

    send(dialog, false, false, false, false);
    // Each non-final progress event moves the bar up by one.
    QCOMPARE(bar->value(), 1);
    // Without hasTime, the estimate keeps its previous text.
    QCOMPARE(label(dialog, "lblEstimatedTime")->text(), QStringLiteral("Calculating..."));
    send(dialog, false, false, true, false, QStringLiteral("2 Minutes and 5 Seconds"));
    QCOMPARE(bar->value(), 2);
    QCOMPARE(label(dialog, "lblEstimatedTime")->text(), QStringLiteral("2 Minutes and 5 Seconds"));

    // This makes 122 progress events in all, yet the bar stays at 100 and the task is still not
    // complete.
    for (int n = 0; n < 120; ++n)
        send(dialog, false, false, false, false);
    QCOMPARE(bar->value(), 100);
    QVERIFY(!dialog.completed);
    // Progress events alone never open a folder.
    QVERIFY(DesktopOpener::openedUrls().isEmpty());
}

void TestTaskDialog::completedState_data()
{
    QTest::addColumn<bool>("show");
    QTest::newRow("show after completion") << true;
    QTest::newRow("unticked") << false;
}

void TestTaskDialog::completedState()
{
    QFETCH(bool, show);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data/photos"))));
    dialg dialog(DecryptFolder, QByteArray(), 1, false, root + "/data/photos");
    dialog.launchTimer->stop();
    auto* showBox = dialog.findChild<QCheckBox*>(QStringLiteral("chkShow"));
    showBox->setChecked(false);
    // Unticking first means both rows set the box through a change, including the row that ends
    // ticked, as it is by default.
    showBox->setChecked(show);

    // A final event that is not a file announcement completes the task and shows its time text.
    send(dialog, true, false, true, false, QStringLiteral("0 Second"));
    QVERIFY(dialog.completed);
    QCOMPARE(label(dialog, "lblTask")->text(), QStringLiteral("Task Completed."));
    QCOMPARE(label(dialog, "lblFilename")->text(), QString());
    QCOMPARE(label(dialog, "lblEstimatedTime")->text(), QStringLiteral("0 Second"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Done!"));
    QVERIFY(button(dialog, "btnOk")->isEnabled());
    // After completion, only OK is enabled.
    QVERIFY(!button(dialog, "btnCancel")->isEnabled());
    // The folder that holds the processed folder, not the folder itself.
    const QList<QUrl> expected
        = show ? QList<QUrl> { QUrl::fromLocalFile(dir.filePath(QStringLiteral("data"))) } : QList<QUrl> {};
    QCOMPARE(DesktopOpener::openedUrls(), expected);
}

void TestTaskDialog::finalEventAfterFailedJobCloses()
{
    dialg dialog(EncryptFolder, QByteArray(), 1, false, m_root + "/nothing");
    dialog.launchTimer->stop();
    dialog.show();
    // As after a file job that failed: the job has told the user and restored the file.
    dialog.taskKind = EncryptFile;
    dialog.workerStarted = true;
    dialog.worker.jobResult = 1;
    // closeOnFinal together with a failed job hides the dialog at once instead of completing it.
    send(dialog, true, false, false, true);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.completed);
    QVERIFY(MessageBoxPrompter::requests().isEmpty());
    QVERIFY(DesktopOpener::openedUrls().isEmpty());
}

void TestTaskDialog::fileTaskRunsToCompletion_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("backup");
    QTest::newRow("encrypt") << int(EncryptFile) << false;
    QTest::newRow("encrypt with backup") << int(EncryptFile) << true;
    QTest::newRow("decrypt") << int(DecryptFile) << true;
}

void TestTaskDialog::fileTaskRunsToCompletion()
{
    QFETCH(int, kind);
    QFETCH(bool, backup);
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    const qint32 key = deriveNumericKey(kKey);
    // Just over 300 KiB of seeded random bytes.
    const QByteArray plain = fixtures::randomBytes(300 * 1024 + 7, 11);
    const QByteArray encrypted = oracle::encryptedFile(key, plain);
    writeFile(file, kind == EncryptFile ? plain : encrypted);

    // The numeric key is passed in already derived.
    dialg dialog(kind, file, key, backup, QByteArray());
    dialog.show();
    // The launch timer starts the worker once QTRY spins the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.completed, 20000);
    QCOMPARE(dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"))->value(), 100);
    QCOMPARE(label(dialog, "lblEstimatedTime")->text(), QStringLiteral("0 Second"));
    QCOMPARE(label(dialog, "lblTask")->text(), QStringLiteral("Task Completed."));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Done!"));
    // The folder that holds the file is opened, because the show box is ticked by default.
    QCOMPARE(DesktopOpener::openedUrls(), QList<QUrl> { QUrl::fromLocalFile(dir.path()) });

    QTest::mouseClick(button(dialog, "btnOk"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.worker.isRunning());
    QCOMPARE(readFile(file), kind == EncryptFile ? encrypted : plain);
    const QByteArray temp = file + (kind == EncryptFile ? ".bak" : ".xr");
    // The temporary name survives only as the backup of an encryption; a decryption with backup on
    // leaves no .xr file.
    QCOMPARE(exists(temp), kind == EncryptFile && backup);
    QVERIFY(MessageBoxPrompter::requests().isEmpty());
}

void TestTaskDialog::failedJobClosesAndKeepsFile()
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/plain.txt";
    writeFile(file, "not an encrypted file");
    // The file has no encrypted header, so the job fails whatever the key.
    dialg dialog(DecryptFile, file, 5, false, QByteArray());
    dialog.show();
    // After the failed job the dialog closes itself while QTRY spins the loop.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 20000);
    QVERIFY(!dialog.completed);
    QCOMPARE(readFile(file), QByteArray("not an encrypted file"));
    QVERIFY(!exists(file + ".xr"));
    // The single message is the failure report.
    QCOMPARE(MessageBoxPrompter::requests().size(), 1);
    QVERIFY(!dialog.worker.isRunning());
}

void TestTaskDialog::takenTemporaryName_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestTaskDialog::takenTemporaryName()
{
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    writeFile(file, "new");
    writeFile(file + ".bak", "old backup");
    // Set before construction, because the constructor asks the question itself.
    MessageBoxPrompter::setNextAnswer(replace ? PromptAnswer::Yes : PromptAnswer::No);

    dialg dialog(EncryptFile, file, deriveNumericKey(kKey), true, QByteArray());
    const QString temp = QFile::decodeName(file + ".bak");
    // The question was asked during construction, before any event loop ran.
    QCOMPARE(MessageBoxPrompter::texts(),
             QStringList { QStringLiteral("Cannot create file: ") + temp
                           + QStringLiteral(". File already exists.\nDo you want to replace that file?") });
    const PromptRequest question = MessageBoxPrompter::requests().first();
    QCOMPARE(question.icon, PromptIcon::Warning);
    QCOMPARE(question.buttons, PromptButtons::YesNo);
    QVERIFY(question.title.isEmpty());
    // The failed rename is logged with the file name and the error code.
    QVERIFY(fixtures::readLog(m_logPath).contains("File: " + file
                                                  + "\nError: Unable to rename file.\nError code:17"));

    if (!replace) {
        QVERIFY(dialog.startFailed);
        QElapsedTimer clock;
        clock.start();
        dialog.exec(); // the queued close ends it at once
        // Well under 300 ms shows that exec never waited for the user.
        QVERIFY(clock.elapsed() < 300);
        QVERIFY(!dialog.workerStarted);
        QCOMPARE(readFile(file), QByteArray("new"));
        QCOMPARE(readFile(file + ".bak"), QByteArray("old backup"));
        return;
    }
    QVERIFY(!dialog.startFailed);
    // Yes let the file move over the old backup, so the old backup's content is gone.
    QCOMPARE(readFile(file + ".bak"), QByteArray("new"));
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.completed, 20000);
    QTest::mouseClick(button(dialog, "btnOk"), Qt::LeftButton);
    QCOMPARE(readFile(file), oracle::encryptedFile(deriveNumericKey(kKey), "new"));
}

void TestTaskDialog::vanishedFileRefusesStart()
{
    const QByteArray file = m_root + "/gone.txt";
    // The file does not exist, so moving it to .bak fails inside the constructor.
    dialg dialog(EncryptFile, file, 1, false, QByteArray());
    QVERIFY(dialog.startFailed);
    QCOMPARE(MessageBoxPrompter::texts(),
             QStringList { QStringLiteral("An unrecoverable error has occured while creating file:")
                           + QFile::decodeName(file + ".bak")
                           + QStringLiteral("\nCannot complete the task!") });
    QCOMPARE(MessageBoxPrompter::requests().first().icon, PromptIcon::Critical);
    dialog.exec();
    // exec returned without the worker ever being started.
    QVERIFY(!dialog.workerStarted);
}

void TestTaskDialog::cancelAnsweredNo()
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    const QByteArray plain = fixtures::randomBytes(200 * 1024, 3);
    writeFile(file, plain);
    const qint32 key = deriveNumericKey(kKey);

    dialg dialog(EncryptFile, file, key, false, QByteArray());
    // Set before show, so the worker pauses at its first pause point once it is launched.
    holdWorkerAtStart(dialog);
    dialog.show();
    // Spins the event loop until the launch timer has started the paused worker.
    QTRY_VERIFY(workerRunning(dialog));
    QVERIFY(button(dialog, "btnCancel")->isEnabled());
    MessageBoxPrompter::setNextAnswer(PromptAnswer::No);
    // The click asks the question synchronously, and the scripted No answers it before mouseClick
    // returns.
    QTest::mouseClick(button(dialog, "btnCancel"), Qt::LeftButton);

    QCOMPARE(MessageBoxPrompter::texts(),
             QStringList { QStringLiteral("Are you sure you want to cancel current operation?") });
    const PromptRequest question = MessageBoxPrompter::requests().first();
    QCOMPARE(question.icon, PromptIcon::Question);
    QCOMPARE(question.buttons, PromptButtons::YesNo);
    QVERIFY(dialog.isVisible());
    // No resumed the worker, which was held before the question came.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.completed, 20000);
    QTest::mouseClick(button(dialog, "btnOk"), Qt::LeftButton);
    QCOMPARE(readFile(file), oracle::encryptedFile(key, plain));
    // Backup is off, so no .bak stays behind after the normal end.
    QVERIFY(!exists(file + ".bak"));
}

void TestTaskDialog::cancelAnsweredYes()
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    const QByteArray plain = fixtures::randomBytes(200 * 1024, 4);
    writeFile(file, plain);
    const QStringList before = fixtures::manifest(QFile::encodeName(dir.path()));

    // Backup is on, yet the manifest check below shows that cancelling leaves no .bak.
    dialg dialog(EncryptFile, file, deriveNumericKey(kKey), true, QByteArray());
    holdWorkerAtStart(dialog);
    dialog.show();
    QTRY_VERIFY(workerRunning(dialog));
    MessageBoxPrompter::setNextAnswer(PromptAnswer::Yes);
    QTest::mouseClick(button(dialog, "btnCancel"), Qt::LeftButton);

    // Yes stops the worker and closes the dialog before the click returns.
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.worker.isRunning());
    // The directory listing is the same as before the run: the file is back under its own name and
    // nothing else was left.
    QCOMPARE(fixtures::manifest(QFile::encodeName(dir.path())), before);
    QCOMPARE(readFile(file), plain);
    QCOMPARE(MessageBoxPrompter::requests().size(), 1);
}

void TestTaskDialog::taskCompletedWhileQuestionOpen()
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    const QByteArray plain = fixtures::randomBytes(100 * 1024, 5);
    writeFile(file, plain);
    const qint32 key = deriveNumericKey(kKey);

    dialg dialog(EncryptFile, file, key, false, QByteArray());
    holdWorkerAtStart(dialog);
    dialog.show();
    QTRY_VERIFY(workerRunning(dialog));
    // The worker finishes its file while the user still reads the question, then the
    // user says Yes.
    MessageBoxPrompter::setResponder([&dialog](const PromptRequest&) {
        dialog.worker.resume();
        QElapsedTimer clock;
        clock.start();
        while (!dialog.worker.done && clock.elapsed() < 20000)
            QThread::msleep(5);
        return PromptAnswer::Yes;
    });
    QTest::mouseClick(button(dialog, "btnCancel"), Qt::LeftButton);
    // Cleared so that later tests take their answers from setNextAnswer again.
    MessageBoxPrompter::setResponder(nullptr);

    QVERIFY(dialog.worker.done);
    // A Yes that comes after the work is done does not cancel anything, and the dialog stays open.
    QVERIFY(dialog.isVisible());
    QCOMPARE(readFile(file), oracle::encryptedFile(key, plain));
    // Completion comes once the event loop handles the worker's final event.
    QTRY_VERIFY(dialog.completed);
    QCOMPARE(label(dialog, "lblTask")->text(), QStringLiteral("Task Completed."));
    QTest::mouseClick(button(dialog, "btnOk"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    // Closing with OK leaves the encrypted file as it was.
    QCOMPARE(readFile(file), oracle::encryptedFile(key, plain));
}

void TestTaskDialog::escapeGoesThroughCancelRules_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Escape, No") << true << false;
    QTest::newRow("Escape, Yes") << true << true;
    QTest::newRow("window close, No") << false << false;
    QTest::newRow("window close, Yes") << false << true;
}

void TestTaskDialog::escapeGoesThroughCancelRules()
{
    QFETCH(bool, escape);
    QFETCH(bool, yes);
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    const QByteArray plain = fixtures::randomBytes(64 * 1024, 6);
    writeFile(file, plain);
    const qint32 key = deriveNumericKey(kKey);

    dialg dialog(EncryptFile, file, key, false, QByteArray());
    holdWorkerAtStart(dialog);
    dialog.show();
    QTRY_VERIFY(workerRunning(dialog));
    MessageBoxPrompter::setNextAnswer(yes ? PromptAnswer::Yes : PromptAnswer::No);
    if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        QCOMPARE(dialog.close(), yes);
    QCOMPARE(MessageBoxPrompter::texts(),
             QStringList { QStringLiteral("Are you sure you want to cancel current operation?") });
    // Escape and close() take the same path: one question, and the answer decides whether the
    // dialog stays visible.
    QCOMPARE(dialog.isVisible(), !yes);
    if (yes) {
        QCOMPARE(readFile(file), plain);
        // Cancelling puts the plain file back and leaves no .bak.
        QVERIFY(!exists(file + ".bak"));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(dialog.completed, 20000);
    // Once the task is complete, close() succeeds without asking.
    QVERIFY(dialog.close());
    QCOMPARE(readFile(file), oracle::encryptedFile(key, plain));
}

void TestTaskDialog::noCloseWhilePreparing()
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    writeFile(file, "abc");
    dialg dialog(EncryptFile, file, 1, false, QByteArray());
    // With the timer stopped, the worker is never launched, so the dialog stays in its preparing
    // state.
    dialog.launchTimer->stop();
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // While preparing, both Escape and close() are refused without any question.
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QVERIFY(MessageBoxPrompter::requests().isEmpty());
    // Let it run to its end so that the file is whole again.
    dialog.processXR();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.completed, 20000);
    // Once the task is complete, close() is allowed.
    QVERIFY(dialog.close());
}

void TestTaskDialog::folderCloseAfterFailedFileAsks()
{
    dialg dialog(EncryptFolder, QByteArray(), 1, false, m_root + "/nothing");
    dialog.launchTimer->stop();
    dialog.show();
    // The job before the one that runs now failed; the worker goes on with the folder.
    dialog.workerStarted = true;
    // Unlike finalEventAfterFailedJobCloses, a failed job during a folder task does not close the
    // dialog by itself; a close still asks the question.
    dialog.worker.jobResult = 1;
    MessageBoxPrompter::setNextAnswer(PromptAnswer::No);
    // No keeps the dialog open, and close() reports false.
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    QCOMPARE(MessageBoxPrompter::texts(),
             QStringList { QStringLiteral("Are you sure you want to cancel current operation?") });
}

void TestTaskDialog::folderTaskRunsToCompletion_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("without backup") << false;
    QTest::newRow("with backup") << true;
}

void TestTaskDialog::folderTaskRunsToCompletion()
{
    QFETCH(bool, backup);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray folder = root + "/photos";
    // A nested subfolder shows that files below the top level are processed too.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("photos/2023"))));
    const QByteArray a = fixtures::randomBytes(40 * 1024, 7);
    // A three-byte file covers the smallest case.
    const QByteArray b = fixtures::randomBytes(3, 8);
    writeFile(folder + "/a.jpg", a);
    writeFile(folder + "/2023/b.jpg", b);
    const qint32 key = deriveNumericKey(kKey);

    dialg dialog(EncryptFolder, QByteArray(), key, backup, folder);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.completed, 20000);
    QCOMPARE(dialog.findChild<QProgressBar*>(QStringLiteral("progressBar"))->value(), 100);
    QCOMPARE(label(dialog, "lblEstimatedTime")->text(), QStringLiteral("0 Second"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Done!"));
    // The folder above photos is the one opened.
    QCOMPARE(DesktopOpener::openedUrls(), QList<QUrl> { QUrl::fromLocalFile(dir.path()) });
    QTest::mouseClick(button(dialog, "btnOk"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());

    QCOMPARE(readFile(folder + "/a.jpg"), oracle::encryptedFile(key, a));
    QCOMPARE(readFile(folder + "/2023/b.jpg"), oracle::encryptedFile(key, b));
    // The backup is a sibling folder named photos_bak that holds the plain copies.
    QCOMPARE(exists(folder + "_bak"), backup);
    if (backup)
        QCOMPARE(readFile(folder + "_bak/a.jpg"), a);
    // A full run asks nothing.
    QVERIFY(MessageBoxPrompter::requests().isEmpty());
}

void TestTaskDialog::folderCancelAnsweredYes()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray folder = root + "/photos";
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("photos/2023"))));
    writeFile(folder + "/a.jpg", fixtures::randomBytes(100 * 1024, 9));
    writeFile(folder + "/2023/b.jpg", fixtures::randomBytes(100 * 1024, 10));
    const QStringList before = fixtures::manifest(root);

    dialg dialog(EncryptFolder, QByteArray(), deriveNumericKey(kKey), false, folder);
    holdWorkerAtStart(dialog);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(workerRunning(dialog), 20000);
    MessageBoxPrompter::setNextAnswer(PromptAnswer::Yes);
    QTest::mouseClick(button(dialog, "btnCancel"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    // After Yes, the whole tree under root lists exactly as it did before the run.
    QCOMPARE(fixtures::manifest(root), before);
}

// QTEST_MAIN creates the widget application that the dialog needs.
QTEST_MAIN(TestTaskDialog)
#include "tst_taskdialog.moc"
