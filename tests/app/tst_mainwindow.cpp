/*
 * Qt Test suite that drives the main window XR through its public members and through widgets
 * found by object name. File pickers, message boxes and desktop opening go to recorders (Pickers,
 * MessageBoxPrompter, DesktopOpener), which start in initTestCase and are cleared before each
 * test. Each test therefore queues picker results and prompt answers before acting, then checks
 * the recorded requests. Modal dialogs are handled by whileModal callbacks registered before the
 * click that opens them; cleanup stops any callback that is left over. The error log and the task
 * journal live in one temporary folder shared by the whole run.
 */
#include "app/about.h"
#include "app/pickers.h"
#include "app/xr.h"
#include "cipher/keyderivation.h"
#include "common/taskkind.h"
#include "dialog/desktopopener.h"
#include "dialog/dialg.h"
#include "dialog/messageboxprompter.h"
#include "platform/platform.h"
#include "tests/dialog/modaldriver.h"
#include "tests/support/fixtures.h"
#include "tests/support/oracle.h"
#include "worker/errorlog.h"
#include "worker/taskjournal.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using fixtures::exists;
using fixtures::readFile;
using fixtures::writeFile;

namespace {
// Style sheets expected on the start button when the key is long enough (ready) and when it is not
// (idle).
const QString kReadyStyle = QStringLiteral("color: rgb(170, 0, 0);background-color: rgb(255, 255, 255);");
const QString kIdleStyle = QStringLiteral("color: rgb(190, 205, 238);background-color: rgb(153, 153, 153);");
// Picker titles expected for the file tasks and the folder tasks.
const QString kFileTitle = QStringLiteral("Open File For Encryption or Decryption - (Morvane Zezeduviz 4.0)");
const QString kFolderTitle
    = QStringLiteral("Open Folder for Encryption or Decryption - (Morvane Zezeduviz 4.0)");

// The main window's widgets, found by their object names.
struct Form
{
    // Tests build a Form again after each action, and every lookup searches the whole widget tree
    // under the window by object name.
    explicit Form(QWidget& window)
        : centralWidget(find<QWidget>(window, "centralWidget"))
        , btnTask(find<QPushButton>(window, "btnTask"))
        , btnHelp(find<QPushButton>(window, "btnHelp"))
        , btnBrowse(find<QPushButton>(window, "btnBrowse"))
        , btnEncryptDecrypt(find<QPushButton>(window, "btnEncryptDecrypt"))
        , lblSelected(find<QLabel>(window, "lblSelected"))
        , lblPassKey(find<QLabel>(window, "lblPassKey"))
        , txtFilePath(find<QLineEdit>(window, "txtFilePath"))
        , txtKey(find<QLineEdit>(window, "txtKey"))
        , optNormal(find<QRadioButton>(window, "optNormal"))
        , optPasswordField(find<QRadioButton>(window, "optPasswordField"))
        , chkBackup(find<QCheckBox>(window, "chkBackup"))
    {
    }
    // qFatal stops the whole run on a missing name, so a renamed widget fails at once rather than
    // as a null dereference later.
    template<class T> static T* find(QWidget& window, const char* name)
    {
        T* widget = window.findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    QWidget* centralWidget;
    QPushButton* btnTask;
    QPushButton* btnHelp;
    QPushButton* btnBrowse;
    QPushButton* btnEncryptDecrypt;
    QLabel* lblSelected;
    QLabel* lblPassKey;
    QLineEdit* txtFilePath;
    QLineEdit* txtKey;
    QRadioButton* optNormal;
    QRadioButton* optPasswordField;
    QCheckBox* chkBackup;
};

// What the task dialog showed when it reached its completed state.
struct Finish
{
    // The defaults (not reached, bar -1) show when the callback never ran.
    bool reached = false;
    int bar = -1;
    QString time;
    QString task;
    QString title;
};
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { stopModalDrivers(); }
    void startState();
    void recoveryOfferedAtStart_data();
    void recoveryOfferedAtStart();
    void keyRules_data();
    void keyRules();
    void masking();
    void taskSelection_data();
    void taskSelection();
    void cancelledPickerKeepsShownPath();
    void rootFolderRefused();
    void shortcuts();
    void fileTaskFromStartButton();
    void folderTaskFromStartButton();
    void cancelFromStartButton_data();
    void cancelFromStartButton();
    void takenTemporaryName_data();
    void takenTemporaryName();
    void busyWindowRefusesClose();
    void aboutDialog();
    void helpFailure();
    void dropSelects_data();
    void dropSelects();
    void dropRefused();

private:
    static void selectFile(XR& window, const QByteArray& path);
    // Types text key by key, also characters that no test keyboard has.
    static void type(QWidget* widget, const QString& text);
    static void driveToFinish(Finish& finish);
    static void drop(XR& window, const QList<QUrl>& urls);
    // Returns null when the active modal widget is something other than a dialg, such as a message
    // box.
    static dialg* runningDialog() { return qobject_cast<dialg*>(QApplication::activeModalWidget()); }

    // Lives for the whole test case and holds the error log and the journal folder.
    QTemporaryDir m_dir;
    QString m_logPath;
};

// The error log and the journal are redirected before any window exists, and a cancelled pick is
// queued for any picker opened with nothing queued.
void TestMainWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_logPath = m_dir.filePath(QStringLiteral("errorlog.txt"));
    setErrorLogPath(m_logPath);
    TaskJournal::instance().setFolder(QFile::encodeName(m_dir.filePath(QStringLiteral("journal"))));
    MessageBoxPrompter::startRecording();
    DesktopOpener::startRecording();
    Pickers::setNextPickCancelled();
}

// Runs before each test function and each data row, so recorded requests belong to the current one
// only.
void TestMainWindow::init()
{
    MessageBoxPrompter::clearRecord();
    DesktopOpener::clearRecord();
    Pickers::clearRecord();
}

// Each character is sent as a press and release with Key_unknown and the character as text,
// straight to the widget, with no focus needed.
void TestMainWindow::type(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// Queues the pick and runs the Encrypt File action, leaving that task selected with the given
// path; the file does not have to exist.
void TestMainWindow::selectFile(XR& window, const QByteArray& path)
{
    Pickers::setNextPick(path);
    window.encfile();
}

// Waits inside the task dialog's modal loop for its completed state, notes what it
// shows and presses OK.
void TestMainWindow::driveToFinish(Finish& finish)
{
    // Only registers the callback: the caller must then click the start button, and the callback
    // runs inside the dialog's modal loop. It returns false until the dialog reports completed.
    whileModal([&finish] {
        dialg* dialog = runningDialog();
        if (!dialog || !dialog->completed)
            return false;
        finish.reached = true;
        finish.bar = dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"))->value();
        finish.time = dialog->findChild<QLabel*>(QStringLiteral("lblEstimatedTime"))->text();
        finish.task = dialog->findChild<QLabel*>(QStringLiteral("lblTask"))->text();
        finish.title = dialog->windowTitle();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
        return true;
    });
}

void TestMainWindow::recoveryOfferedAtStart_data()
{
    QTest::addColumn<bool>("agree");
    QTest::newRow("Yes: the original is back") << true;
    QTest::newRow("No: kept for next time") << false;
}

void TestMainWindow::recoveryOfferedAtStart()
{
    // An earlier run was killed while encrypting: the original is under its temporary
    // name and a partly written result under its own.
    QFETCH(bool, agree);
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    writeFile(file, "the only copy");
    {
        platform::FileStatus original;
        QCOMPARE(platform::statusOf(file, original), 0);
        // A second journal on the same folder plays the killed run; it goes out of scope before
        // the window starts.
        TaskJournal killed(TaskJournal::instance().folder());
        QVERIFY(killed.begin(EncryptFile, file, file + ".bak", false, original));
        // The original moves to file + ".bak" and file is replaced by a short partial output, as
        // the killed run would have left them.
        QCOMPARE(platform::renameNoReplace(file, file + ".bak"), 0);
        writeFile(file, "XR4_");
        platform::FileStatus output;
        QCOMPARE(platform::statusOf(file, output), 0);
        killed.recordOutput(file + ".bak", output.inode);
    }
    MessageBoxPrompter::setNextAnswer(agree ? PromptAnswer::Yes : PromptAnswer::No);
    XR window;
    window.show();
    // The offer arrives from the event loop after show, hence the retrying compare.
    QTRY_COMPARE(MessageBoxPrompter::requests().size(), 1);
    const PromptRequest offer = MessageBoxPrompter::requests().first();
    QVERIFY(offer.text.startsWith(QStringLiteral("The encryption of the file ") + QFile::decodeName(file)));
    QCOMPARE(offer.informativeText, QStringLiteral("Do you want to restore the original now?"));
    // Results are checked only once the window is no longer busy with the recovery.
    QTRY_VERIFY(!window.busy);
    if (agree) {
        QCOMPARE(readFile(file), QByteArray("the only copy"));
        QVERIFY(!exists(file + ".bak"));
        QVERIFY(TaskJournal::instance().interruptedEntries().isEmpty());
    } else {
        QCOMPARE(readFile(file + ".bak"), QByteArray("the only copy"));
        QCOMPARE(TaskJournal::instance().interruptedEntries().size(), 1);
        // Answering No leaves the entry in the shared journal; clearing it keeps later tests from
        // getting the same offer.
        for (const JournalEntry& entry : TaskJournal::instance().interruptedEntries())
            QVERIFY(TaskJournal::instance().clear(entry));
    }
}

void TestMainWindow::startState()
{
    XR window;
    const Form form(window);
    // The window has one fixed size: minimum and maximum both equal 555 by 175.
    QCOMPARE(window.objectName(), QStringLiteral("XRClass"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Morvane Zidizerov 4 - Encrypt File"));
    QCOMPARE(window.size(), QSize(555, 175));
    QCOMPARE(window.minimumSize(), QSize(555, 175));
    QCOMPARE(window.maximumSize(), QSize(555, 175));
    QCOMPARE(window.taskKind, qint32(EncryptFile));
    QVERIFY(!window.busy);

    QCOMPARE(form.btnTask->text(), QStringLiteral("Select a Task"));
    QCOMPARE(form.btnHelp->text(), QStringLiteral("Help"));
    QCOMPARE(form.lblSelected->text(), QStringLiteral("Selected File:"));
    QCOMPARE(form.btnBrowse->text(), QStringLiteral("Browse"));
    QCOMPARE(form.lblPassKey->text(), QStringLiteral("Secret Key:"));
    QCOMPARE(form.optNormal->text(), QStringLiteral("Normal"));
    QCOMPARE(form.optPasswordField->text(), QStringLiteral("Password Field"));
    QCOMPARE(form.btnEncryptDecrypt->text(), QStringLiteral("Encrypt"));
    QCOMPARE(form.chkBackup->text(), QStringLiteral("Create backup file"));
    QVERIFY(form.txtFilePath->text().isEmpty());
    QVERIFY(form.txtFilePath->isReadOnly());

    QCOMPARE(form.btnTask->geometry(), QRect(20, 10, 121, 31));
    QCOMPARE(form.btnHelp->geometry(), QRect(480, 10, 61, 23));
    QCOMPARE(form.btnEncryptDecrypt->geometry(), QRect(170, 10, 81, 31));
    QCOMPARE(form.chkBackup->geometry(), QRect(10, 150, 191, 17));
    QVERIFY(form.btnTask->font().bold());
    QCOMPARE(form.btnTask->font().pointSize(), 10);
    QVERIFY(!form.btnHelp->font().bold());
    QCOMPARE(form.btnHelp->styleSheet(), QStringLiteral("color: rgb(0, 0, 0);"));
    QVERIFY(window.styleSheet().contains(QStringLiteral("QLabel{color: rgb(255, 255, 255);}")));

    // Unselected: only the menus and Browse react.
    QVERIFY(form.btnTask->isEnabled());
    QVERIFY(form.btnHelp->isEnabled());
    QVERIFY(form.btnBrowse->isEnabled());
    QVERIFY(!form.txtKey->isEnabled());
    QVERIFY(!form.optNormal->isEnabled());
    QVERIFY(!form.optPasswordField->isEnabled());
    QVERIFY(!form.chkBackup->isEnabled());
    QVERIFY(form.chkBackup->isChecked());
    QVERIFY(!form.btnEncryptDecrypt->isEnabled());
    QCOMPARE(form.btnEncryptDecrypt->styleSheet(), kIdleStyle);
    // The key is masked from the start.
    QVERIFY(form.optPasswordField->isChecked());
    QVERIFY(!form.optNormal->isChecked());
    QCOMPARE(form.txtKey->echoMode(), QLineEdit::Password);

    // Seven actions, two of them separators.
    QCOMPARE(form.btnTask->menu()->actions().size(), 7);
    QStringList texts;
    // Separators become "-" and other actions become text plus shortcut, e.g. "&Quit Ctrl+Q".
    for (QAction* action : form.btnTask->menu()->actions())
        texts.append(action->isSeparator()
                         ? QStringLiteral("-")
                         : action->text() + QLatin1Char(' ') + action->shortcut().toString());
    QCOMPARE(texts,
             (QStringList { QStringLiteral("&Encrypt File Ctrl+E"), QStringLiteral("&Encrypt Folder Ctrl+F"),
                            QStringLiteral("-"), QStringLiteral("&Decrypt File Ctrl+D"),
                            QStringLiteral("&Decrypt Folder Ctrl+G"), QStringLiteral("-"),
                            QStringLiteral("&Quit Ctrl+Q") }));
    QCOMPARE(form.btnHelp->menu()->actions().size(), 2);
    QCOMPARE(form.btnHelp->menu()->actions().at(0)->text(), QStringLiteral("&Help Topics"));
    QCOMPARE(form.btnHelp->menu()->actions().at(1)->text(), QStringLiteral("&About"));
}

void TestMainWindow::keyRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("ready");
    // Only ASCII letters and digits are kept, up to 16 characters, and the start button is ready
    // from 4 characters on. For example, "ab c!d-e" keeps "abcde" (5, ready), and the non-ASCII
    // row keeps "b1" (2, not ready).
    QTest::newRow("three characters") << "ab1"
                                      << "ab1" << false;
    QTest::newRow("four characters") << "ab12"
                                     << "ab12" << true;
    QTest::newRow("sixteen") << "ABCDEFGHijklmn90"
                             << "ABCDEFGHijklmn90" << true;
    QTest::newRow("seventeenth refused") << "ABCDEFGHijklmn90X"
                                         << "ABCDEFGHijklmn90" << true;
    QTest::newRow("space and punctuation refused") << "ab c!d-e"
                                                   << "abcde" << true;
    QTest::newRow("non-ASCII refused") << QStringLiteral("\u00e4b\u00df1") << "b1" << false;
}

void TestMainWindow::keyRules()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(bool, ready);
    XR window;
    // A selected file enables the key field.
    selectFile(window, QFile::encodeName(m_dir.path()) + "/any.txt");
    QLineEdit* key = Form(window).txtKey;
    QVERIFY(key->isEnabled());
    type(key, typed);
    QCOMPARE(key->text(), kept);
    QCOMPARE(Form(window).btnEncryptDecrypt->isEnabled(), ready);
    QCOMPARE(Form(window).btnEncryptDecrypt->styleSheet(), ready ? kReadyStyle : kIdleStyle);

    // Pasting goes through the same rule.
    key->clear();
    // Text inserted in one piece goes through the same validator and may be refused as a whole, so
    // the check only requires an acceptable or empty result of at most 16 characters.
    key->insert(typed);
    QVERIFY(key->text().size() <= 16);
    QVERIFY(key->hasAcceptableInput() || key->text().isEmpty());

    // Back to three characters: idle again.
    key->setText(QStringLiteral("abcd"));
    QVERIFY(Form(window).btnEncryptDecrypt->isEnabled());
    // Backspace turns "abcd" into "abc", one character under the minimum.
    QTest::keyClick(key, Qt::Key_Backspace);
    QVERIFY(!Form(window).btnEncryptDecrypt->isEnabled());
    QCOMPARE(Form(window).btnEncryptDecrypt->styleSheet(), kIdleStyle);
}

// Switching between Normal and Password changes only the echo mode; the typed key stays.
void TestMainWindow::masking()
{
    XR window;
    selectFile(window, QFile::encodeName(m_dir.path()) + "/any.txt");
    QTest::keyClicks(Form(window).txtKey, QStringLiteral("Secret1"));
    Form(window).optNormal->setChecked(true);
    QCOMPARE(Form(window).txtKey->echoMode(), QLineEdit::Normal);
    Form(window).optPasswordField->setChecked(true);
    QCOMPARE(Form(window).txtKey->echoMode(), QLineEdit::Password);
    QCOMPARE(Form(window).txtKey->text(), QStringLiteral("Secret1"));
}

void TestMainWindow::taskSelection_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("backupText");
    QTest::addColumn<bool>("backupShown");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("pickerTitle");
    // Eight rows: each of the four tasks with the picker either returning a path or cancelled.
    // Only the encrypt tasks show the backup box; the decrypt tasks keep the folder text set by
    // the earlier folder selection.
    for (const bool picked : { true, false }) {
        const char* suffix = picked ? ", picked" : ", cancelled";
        QTest::newRow(QByteArray(QByteArray("encrypt file") + suffix).constData())
            << int(EncryptFile) << picked << "Morvane Zidizerov 4 - Encrypt File"
            << "Create backup file" << true << "Encrypt"
            << "Selected File:" << kFileTitle;
        QTest::newRow(QByteArray(QByteArray("decrypt file") + suffix).constData())
            << int(DecryptFile) << picked << "Morvane Zidizerov 4 - Decrypt File"
            << "Create backup folder" << false << "Decrypt"
            << "Selected File:" << kFileTitle;
        QTest::newRow(QByteArray(QByteArray("encrypt folder") + suffix).constData())
            << int(EncryptFolder) << picked << "Morvane Zidizerov 4 - Encrypt Folder"
            << "Create backup folder" << true << "Encrypt"
            << "Selected Dir:" << kFolderTitle;
        QTest::newRow(QByteArray(QByteArray("decrypt folder") + suffix).constData())
            << int(DecryptFolder) << picked << "Morvane Zidizerov 4 - Decrypt Folder"
            << "Create backup folder" << false << "Decrypt"
            << "Selected Dir:" << kFolderTitle;
    }
}

void TestMainWindow::taskSelection()
{
    QFETCH(int, kind);
    QFETCH(bool, picked);
    QFETCH(QString, title);
    QFETCH(QString, backupText);
    QFETCH(bool, backupShown);
    QFETCH(QString, start);
    QFETCH(QString, selected);
    QFETCH(QString, pickerTitle);
    XR window;
    window.show();
    // A folder selection first, so that the decrypt tasks show they keep the box's text.
    Pickers::setNextPickCancelled();
    window.encfolder();
    Pickers::clearRecord();

    const QByteArray path = QFile::encodeName(m_dir.path()) + "/chosen";
    // The cancelled rows queue an empty pick.
    Pickers::setNextPick(picked ? path : QByteArray());
    switch (kind) {
    case EncryptFile:
        window.encfile();
        break;
    case DecryptFile:
        window.decfile();
        break;
    case EncryptFolder:
        window.encfolder();
        break;
    default:
        window.decfolder();
        break;
    }
    const Form form(window);
    // One title only, because the record was cleared after the preceding folder selection.
    QCOMPARE(Pickers::titles(), QStringList { pickerTitle });
    QCOMPARE(window.windowTitle(), title);
    QCOMPARE(window.taskKind, qint32(kind));
    QCOMPARE(form.chkBackup->text(), backupText);
    QCOMPARE(form.chkBackup->isVisible(), backupShown);
    QVERIFY(form.chkBackup->isChecked());
    QCOMPARE(form.btnEncryptDecrypt->text(), start);
    QCOMPARE(form.lblSelected->text(), selected);
    QVERIFY(!window.busy);
    QVERIFY(!window.graphicsEffect());
    QVERIFY(form.centralWidget->isEnabled());
    QCOMPARE(form.txtFilePath->text(), picked ? QFile::decodeName(path) : QString());
    QCOMPARE(form.txtKey->isEnabled(), picked);
    QCOMPARE(form.optNormal->isEnabled(), picked);
    QCOMPARE(form.chkBackup->isEnabled(), picked);
    // Folder tasks store the path in folderPath, file tasks in filePath.
    QCOMPARE(isFolderTask(kind) ? window.folderPath : window.filePath, picked ? path : QByteArray());

    // Browse repeats the selection of the current task.
    Pickers::clearRecord();
    Pickers::setNextPickCancelled();
    QTest::mouseClick(form.btnBrowse, Qt::LeftButton);
    QCOMPARE(Pickers::titles(), QStringList { pickerTitle });
}

// Switching to Decrypt Folder with a cancelled picker keeps the shown path, which now sits in
// folderPath, and the key field stays enabled.
void TestMainWindow::cancelledPickerKeepsShownPath()
{
    XR window;
    const QByteArray file = QFile::encodeName(m_dir.path()) + "/kept.txt";
    selectFile(window, file);
    Pickers::setNextPickCancelled();
    window.decfolder();
    QCOMPARE(window.taskKind, qint32(DecryptFolder));
    QCOMPARE(window.folderPath, file);
    QCOMPARE(Form(window).txtFilePath->text(), QFile::decodeName(file));
    QVERIFY(Form(window).txtKey->isEnabled());
}

// Picking the root folder selects nothing.
void TestMainWindow::rootFolderRefused()
{
    XR window;
    Pickers::setNextPick("/");
    window.encfolder();
    QVERIFY(window.folderPath.isEmpty());
    QVERIFY(Form(window).txtFilePath->text().isEmpty());
    QVERIFY(!Form(window).txtKey->isEnabled());
}

void TestMainWindow::shortcuts()
{
    XR window;
    window.show();
    // Ctrl shortcuts reach the window only while it is active.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QList<QPair<int, qint32>> keys { { Qt::Key_E, EncryptFile },
                                           { Qt::Key_F, EncryptFolder },
                                           { Qt::Key_D, DecryptFile },
                                           { Qt::Key_G, DecryptFolder } };
    // Each shortcut selects its task and opens a picker, which is cancelled; four shortcuts leave
    // four picker titles.
    for (const auto& [key, kind] : keys) {
        Pickers::setNextPickCancelled();
        QTest::keyClick(&window, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(window.taskKind, kind);
    }
    QCOMPARE(Pickers::titles().size(), 4);
}

void TestMainWindow::fileTaskFromStartButton()
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    // Just over 256 KiB of generated content, so the file size is not a whole number of KiB.
    const QByteArray plain = fixtures::randomBytes(256 * 1024 + 3, 21);
    writeFile(file, plain);
    XR window;
    window.show();
    selectFile(window, file);
    QTest::keyClicks(Form(window).txtKey, QStringLiteral("Secret42"));

    Finish finish;
    // Registered before the click; the checks right after the click rely on the dialog having
    // already closed by then.
    driveToFinish(finish);
    QTest::mouseClick(Form(window).btnEncryptDecrypt, Qt::LeftButton);
    QVERIFY(finish.reached);
    QCOMPARE(finish.bar, 100);
    QCOMPARE(finish.time, QStringLiteral("0 Second"));
    QCOMPARE(finish.task, QStringLiteral("Task Completed."));
    QCOMPARE(finish.title, QStringLiteral("Done!"));
    // The oracle computes the expected encrypted bytes from the key derived from the same text.
    QCOMPARE(readFile(file), oracle::encryptedFile(deriveNumericKey("Secret42"), plain));
    // Backup was ticked.
    QCOMPARE(readFile(file + ".bak"), plain);

    // Back to normal, with the same task, path and key, ready for another task.
    QVERIFY(!window.busy);
    QVERIFY(!window.graphicsEffect());
    QVERIFY(Form(window).centralWidget->isEnabled());
    QVERIFY(!window.taskDialog);
    QCOMPARE(Form(window).txtKey->text(), QStringLiteral("Secret42"));
    QCOMPARE(Form(window).txtFilePath->text(), QFile::decodeName(file));
    QVERIFY(Form(window).btnEncryptDecrypt->isEnabled());

    // Decrypting it again brings back the original.
    QVERIFY(QFile::remove(QFile::decodeName(file + ".bak")));
    Pickers::setNextPick(file);
    window.decfile();
    // finish is reset in the argument so the second run's values are not mixed with the first.
    driveToFinish(finish = Finish());
    QTest::mouseClick(Form(window).btnEncryptDecrypt, Qt::LeftButton);
    QVERIFY(finish.reached);
    QCOMPARE(readFile(file), plain);
    // Decryption uses file + ".xr" as its temporary name (see takenTemporaryName); none may
    // remain.
    QVERIFY(!exists(file + ".xr"));
    QVERIFY(MessageBoxPrompter::requests().isEmpty());
}

void TestMainWindow::folderTaskFromStartButton()
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + "/photos";
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("photos/inner"))));
    const QByteArray a = fixtures::randomBytes(70 * 1024, 22);
    const QByteArray b = fixtures::randomBytes(1000, 23);
    writeFile(folder + "/a.jpg", a);
    writeFile(folder + "/inner/b.jpg", b);
    XR window;
    window.show();
    Pickers::setNextPick(folder);
    window.encfolder();
    // Backup is unticked here, so no "_bak" folder may appear.
    Form(window).chkBackup->setChecked(false);
    QTest::keyClicks(Form(window).txtKey, QStringLiteral("Folder7"));

    Finish finish;
    driveToFinish(finish);
    QTest::mouseClick(Form(window).btnEncryptDecrypt, Qt::LeftButton);
    QVERIFY(finish.reached);
    QCOMPARE(finish.bar, 100);
    QCOMPARE(finish.time, QStringLiteral("0 Second"));
    QCOMPARE(finish.task, QStringLiteral("Task Completed."));
    QCOMPARE(finish.title, QStringLiteral("Done!"));
    const qint32 key = deriveNumericKey("Folder7");
    QCOMPARE(readFile(folder + "/a.jpg"), oracle::encryptedFile(key, a));
    QCOMPARE(readFile(folder + "/inner/b.jpg"), oracle::encryptedFile(key, b));
    QVERIFY(!exists(folder + "_bak"));
    // After a folder task, the folder's parent directory is opened on the desktop.
    QCOMPARE(DesktopOpener::openedUrls(), QList<QUrl> { QUrl::fromLocalFile(dir.path()) });
    QVERIFY(!window.busy);
}

void TestMainWindow::cancelFromStartButton_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No: the task completes") << false;
    QTest::newRow("Yes: everything as it was") << true;
}

void TestMainWindow::cancelFromStartButton()
{
    QFETCH(bool, yes);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray file = root + "/report.doc";
    const QByteArray plain = fixtures::randomBytes(128 * 1024, 24);
    writeFile(file, plain);
    const QStringList before = fixtures::manifest(root);
    XR window;
    window.show();
    selectFile(window, file);
    QTest::keyClicks(Form(window).txtKey, QStringLiteral("Secret42"));

    bool asked = false;
    bool completed = false;
    // First the worker is held; once it runs, Cancel is clicked with the queued answer. Yes ends
    // the callback, while No keeps waiting for the completed state and then presses OK.
    whileModal([&] {
        dialg* dialog = runningDialog();
        if (!dialog)
            return false;
        if (!dialog->workerStarted) {
            // Hold the worker at its first pause point so that the cancel finds it running.
            dialog->worker.paused = true;
            return false;
        }
        if (!asked) {
            asked = true;
            MessageBoxPrompter::setNextAnswer(yes ? PromptAnswer::Yes : PromptAnswer::No);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
            return yes;
        }
        if (!dialog->completed)
            return false;
        completed = true;
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(Form(window).btnEncryptDecrypt, Qt::LeftButton);
    QVERIFY(asked);
    QCOMPARE(MessageBoxPrompter::texts(),
             QStringList { QStringLiteral("Are you sure you want to cancel current operation?") });
    // The dialog completes only when cancelling was refused.
    QCOMPARE(completed, !yes);
    if (yes)
        QCOMPARE(fixtures::manifest(root), before);
    else
        QCOMPARE(readFile(file), oracle::encryptedFile(deriveNumericKey("Secret42"), plain));
    QVERIFY(!window.busy);
    QVERIFY(Form(window).centralWidget->isEnabled());
}

void TestMainWindow::takenTemporaryName_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestMainWindow::takenTemporaryName()
{
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    // file + ".xr" already exists before decrypting, so the temporary name is taken.
    writeFile(file, "new");
    writeFile(file + ".xr", "in the way");
    XR window;
    window.show();
    Pickers::setNextPick(file);
    window.decfile();
    QTest::keyClicks(Form(window).txtKey, QStringLiteral("Secret42"));
    MessageBoxPrompter::setNextAnswer(replace ? PromptAnswer::Yes : PromptAnswer::No);

    Finish finish;
    // A dialog is expected only when replacing is allowed; even then it never reaches its
    // completed state.
    if (replace)
        driveToFinish(finish);
    QTest::mouseClick(Form(window).btnEncryptDecrypt, Qt::LeftButton);
    QStringList expected { QStringLiteral("Cannot create file: ") + QFile::decodeName(file + ".xr")
                           + QStringLiteral(". File already exists.\nDo you want to replace that file?") };
    if (replace) {
        // The old file made way; "new" is no encrypted file, so the job refuses it and
        // puts it back.
        QCOMPARE(MessageBoxPrompter::texts().size(), 2);
        QCOMPARE(MessageBoxPrompter::texts().first(), expected.first());
        QVERIFY(!finish.reached);
        QVERIFY(!exists(file + ".xr"));
    } else {
        QCOMPARE(MessageBoxPrompter::texts(), expected);
        QCOMPARE(readFile(file + ".xr"), QByteArray("in the way"));
    }
    // The input keeps its content whichever answer was given.
    QCOMPARE(readFile(file), QByteArray("new"));
    QVERIFY(!window.busy);
    QVERIFY(Form(window).centralWidget->isEnabled());
}

void TestMainWindow::busyWindowRefusesClose()
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + "/report.doc";
    writeFile(file, fixtures::randomBytes(64 * 1024, 25));
    XR window;
    window.show();
    selectFile(window, file);
    QTest::keyClicks(Form(window).txtKey, QStringLiteral("Secret42"));

    bool refused = false;
    bool blurred = false;
    // While the finished dialog is still open, the window must refuse to close and stay visible,
    // with a graphics effect set and its central widget disabled.
    whileModal([&] {
        dialg* dialog = runningDialog();
        if (!dialog || !dialog->completed)
            return false;
        refused = !window.close() && window.isVisible();
        blurred = window.graphicsEffect() != nullptr && !Form(window).centralWidget->isEnabled();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(Form(window).btnEncryptDecrypt, Qt::LeftButton);
    QVERIFY(refused);
    QVERIFY(blurred);
    // After OK the window is no longer busy and closes.
    QVERIFY(window.close());
}

void TestMainWindow::aboutDialog()
{
    XR window;
    window.show();
    bool checked = false;
    // Two rounds show that the dialog can be opened again after it closes. Each round checks the
    // fixed 600 by 370 size, the title and text, a read-only non-empty text box, no help or
    // min/max buttons, and no parent.
    for (int round = 0; round < 2; ++round) {
        whileModal([&checked] {
            auto* box = qobject_cast<about*>(QApplication::activeModalWidget());
            if (!box)
                return false;
            checked = box->objectName() == QLatin1String("aboutClass") && box->size() == QSize(600, 370)
                && box->minimumSize() == QSize(600, 370) && box->maximumSize() == QSize(600, 370)
                && box->windowTitle() == QLatin1String("About")
                && box->findChild<QLabel*>(QStringLiteral("label_2"))->text()
                    == QLatin1String("Terms of Use and Copyright Information")
                && box->findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit"))->isReadOnly()
                && !box->findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit"))->toPlainText().isEmpty()
                && !box->windowFlags().testFlag(Qt::WindowContextHelpButtonHint)
                && !box->windowFlags().testFlag(Qt::WindowMinMaxButtonsHint) && !box->parent();
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
            return true;
        });
        checked = false;
        window.showabout();
        QVERIFY(checked);
        // Closing the box clears the window's pointer to it.
        QVERIFY(!window.aboutDialog);
    }
    QVERIFY(window.findChildren<about*>().isEmpty());
}

void TestMainWindow::helpFailure()
{
    XR window;
    // No help document lies beside the test program.
    window.showhelp();
    const QList<PromptRequest> requests = MessageBoxPrompter::requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().text, QStringLiteral("Unable to open help document!"));
    QCOMPARE(requests.first().icon, PromptIcon::Critical);
    // A critical box with only an OK button, and nothing is opened on the desktop.
    QCOMPARE(requests.first().buttons, PromptButtons::Ok);
    QVERIFY(requests.first().title.isEmpty());
    QVERIFY(requests.first().informativeText.isEmpty());
    QVERIFY(DesktopOpener::openedUrls().isEmpty());
}

void TestMainWindow::drop(XR& window, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    // The drop event is sent only if the window accepted the drag enter event, as a real drag
    // would.
    if (!enter.isAccepted())
        return;
    QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &dropped);
}

// A dropped folder selects the folder task of the current direction, and a dropped file selects
// the file task, e.g. a file dropped while Decrypt Folder is current gives Decrypt File.
void TestMainWindow::dropSelects_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("selected");
    QTest::newRow("file, encrypt file") << int(EncryptFile) << false << int(EncryptFile);
    QTest::newRow("folder, encrypt file") << int(EncryptFile) << true << int(EncryptFolder);
    QTest::newRow("file, decrypt folder") << int(DecryptFolder) << false << int(DecryptFile);
    QTest::newRow("folder, decrypt file") << int(DecryptFile) << true << int(DecryptFolder);
}

void TestMainWindow::dropSelects()
{
    QFETCH(int, current);
    QFETCH(bool, folder);
    QFETCH(int, selected);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + (folder ? "/album" : "/note.txt");
    if (folder)
        QVERIFY(QDir().mkdir(QFile::decodeName(path)));
    else
        writeFile(path, "x");
    XR window;
    window.show();
    QVERIFY(window.acceptDrops());
    // A cancelled pick sets the current task without a path.
    Pickers::setNextPickCancelled();
    switch (current) {
    case DecryptFile:
        window.decfile();
        break;
    case DecryptFolder:
        window.decfolder();
        break;
    default:
        window.encfile();
        break;
    }
    // Cleared so the test can show that the drop opened no picker.
    Pickers::clearRecord();

    drop(window, { QUrl::fromLocalFile(QFile::decodeName(path)) });
    QCOMPARE(window.taskKind, qint32(selected));
    QCOMPARE(folder ? window.folderPath : window.filePath, path);
    QCOMPARE(Form(window).txtFilePath->text(), QFile::decodeName(path));
    QCOMPARE(Form(window).lblSelected->text(),
             folder ? QStringLiteral("Selected Dir:") : QStringLiteral("Selected File:"));
    QVERIFY(Form(window).txtKey->isEnabled());
    QVERIFY(Pickers::titles().isEmpty());
    QVERIFY(MessageBoxPrompter::requests().isEmpty());
}

void TestMainWindow::dropRefused()
{
    QTemporaryDir dir;
    const QByteArray one = QFile::encodeName(dir.path()) + "/one.txt";
    const QByteArray two = QFile::encodeName(dir.path()) + "/two.txt";
    writeFile(one, "1");
    writeFile(two, "2");
    XR window;
    window.show();
    // Two files at once, a web address and a missing file are each refused, so nothing gets
    // selected and no message appears.
    drop(window,
         { QUrl::fromLocalFile(QFile::decodeName(one)), QUrl::fromLocalFile(QFile::decodeName(two)) });
    drop(window, { QUrl(QStringLiteral("https://example.org/file.txt")) });
    drop(window, { QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.txt"))) });
    QVERIFY(window.filePath.isEmpty());
    QVERIFY(Form(window).txtFilePath->text().isEmpty());
    QVERIFY(!Form(window).txtKey->isEnabled());
    QVERIFY(MessageBoxPrompter::requests().isEmpty());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
