/*
 * Drives the main window: a task kind chosen from the menus, shortcuts, the browse button or a
 * drop sets the window's texts, then selectTask fills filePath or folderPath from a picker or the
 * drop and enables the key controls. The start button turns on once the key box holds more than
 * three characters; starting derives the numeric key and runs a modal dialg. setBusy brackets
 * every picker, task dialog and recovery prompt, blurring and disabling the window, and while busy
 * new selections, drops, quitting and closing are refused. A zero-delay timer set in the
 * constructor offers recovery of interrupted journal tasks.
 */
#include "app/xr.h"

#include "app/about.h"
#include "app/pickers.h"
#include "cipher/keyderivation.h"
#include "common/paths.h"
#include "common/taskkind.h"
#include "dialog/desktopopener.h"
#include "dialog/dialg.h"
#include "dialog/messageboxprompter.h"
#include "dialog/programfiles.h"
#include "platform/platform.h"
#include "ui_xr.h"
#include "worker/recovery.h"
#include "worker/taskjournal.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsBlurEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {

// The start button's look: kReadyStyle once a usable key is typed, kIdleStyle otherwise.
const QString kReadyStyle = QStringLiteral("color: rgb(170, 0, 0);background-color: rgb(255, 255, 255);");
const QString kIdleStyle = QStringLiteral("color: rgb(190, 205, 238);background-color: rgb(153, 153, 153);");

struct TaskTexts
{
    const char* title;
    const char* backupText; // nullptr: the backup box is hidden and keeps its text
    const char* startText;
    const char* selectedText;
};

// Any kind not listed, EncryptFile included, gets the encrypt-file texts.
TaskTexts textsOf(qint32 kind)
{
    switch (kind) {
    case DecryptFile:
        return { "Morvane Zidizerov 4 - Decrypt File", nullptr, "Decrypt", "Selected File:" };
    case EncryptFolder:
        return { "Morvane Zidizerov 4 - Encrypt Folder", "Create backup folder", "Encrypt", "Selected Dir:" };
    case DecryptFolder:
        return { "Morvane Zidizerov 4 - Decrypt Folder", nullptr, "Decrypt", "Selected Dir:" };
    default:
        return { "Morvane Zidizerov 4 - Encrypt File", "Create backup file", "Encrypt", "Selected File:" };
    }
}

// The root of the file system, the one folder a task must never move aside.
bool isRootFolder(const QByteArray& path)
{
    // An empty path is not the root; a path made only of separator characters, one or several, is.
    if (path.isEmpty())
        return false;
    for (const char c : path) {
        if (c != platform::separator())
            return false;
    }
    return true;
}

} // namespace

XR::XR(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , ui(std::make_unique<Ui::XRClass>())
{
    ui->setupUi(this);
    setWindowIcon(QIcon(programIconPath()));

    // Centred on the primary screen's available area; with no screen the default position stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + area.width() / 2 - width() / 2, area.top() + area.height() / 2 - height() / 2);
    }
    setWindowTitle(QStringLiteral("Morvane Zidizerov 4 - Encrypt File"));
    taskKind = EncryptFile;
    busy = false;

    // Key, echo and backup controls stay off until a path is accepted, and the start button until
    // a key is typed.
    ui->optNormal->setEnabled(false);
    ui->optPasswordField->setEnabled(false);
    ui->txtKey->setEnabled(false);
    ui->btnEncryptDecrypt->setStyleSheet(kIdleStyle);
    ui->btnEncryptDecrypt->setEnabled(false);
    ui->chkBackup->setEnabled(false);

    // Letters and digits only, at most 16 of them; the start button's more-than-three rule
    // supplies the lower bound of four.
    keyValidator
        = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[a-zA-Z\\d]{1,16}")), this);
    ui->txtKey->setValidator(keyValidator);

    createActions();
    // The white text of the dark window also paints the dot of a checked radio button;
    // a dark indicator keeps the chosen echo mode visible.
    for (QRadioButton* option : { ui->optNormal, ui->optPasswordField }) {
        QPalette palette = option->palette();
        palette.setColor(QPalette::Base, QColor(60, 56, 54));
        option->setPalette(palette);
    }
    connect(ui->optNormal, &QRadioButton::toggled, this, &XR::reactToToggle);
    connect(ui->optPasswordField, &QRadioButton::toggled, this, &XR::reactToToggle);
    // Applies the initial echo mode before any toggle has happened.
    reactToToggle();

    setAcceptDrops(true);
    // Deferred to the event loop, so the window is already shown when a recovery prompt appears.
    QTimer::singleShot(0, this, &XR::offerInterruptedTasks);
}

void XR::offerInterruptedTasks()
{
    if (busy || TaskJournal::instance().interruptedEntries().isEmpty())
        return;
    setBusy(true);
    MessageBoxPrompter boxes;
    (void)offerRecovery(TaskJournal::instance(), boxes);
    setBusy(false);
}

XR::~XR() = default;

void XR::createActions()
{
    struct ActionEntry
    {
        const char* text;
        const char* shortcut;
        void (XR::*slot)();
    };
    // Builds one action and skips a null shortcut or slot; Quit has no slot here because its
    // handler is connected below so that it can check busy.
    const auto makeAction = [this](const ActionEntry& entry) {
        auto* action = new QAction(tr(entry.text), this);
        if (entry.shortcut)
            action->setShortcut(QKeySequence(tr(entry.shortcut)));
        if (entry.slot)
            connect(action, &QAction::triggered, this, entry.slot);
        // Added to the window as well, so that the shortcuts work while the menus are closed.
        addAction(action);
        return action;
    };
    QAction* encryptFile = makeAction({ "&Encrypt File", "CTRL+E", &XR::encfile });
    QAction* encryptFolder = makeAction({ "&Encrypt Folder", "CTRL+F", &XR::encfolder });
    QAction* quit = makeAction({ "&Quit", "CTRL+Q", nullptr });
    QAction* decryptFile = makeAction({ "&Decrypt File", "CTRL+D", &XR::decfile });
    QAction* decryptFolder = makeAction({ "&Decrypt Folder", "CTRL+G", &XR::decfolder });
    QAction* helpTopics = makeAction({ "&Help Topics", nullptr, &XR::showhelp });
    QAction* aboutAction = makeAction({ "&About", nullptr, &XR::showabout });
    // Quitting is ignored while busy, like closing the window.
    connect(quit, &QAction::triggered, this, [this] {
        if (!busy)
            QCoreApplication::quit();
    });

    taskMenu = new QMenu(this);
    taskMenu->addAction(encryptFile);
    taskMenu->addAction(encryptFolder);
    taskMenu->addSeparator();
    taskMenu->addAction(decryptFile);
    taskMenu->addAction(decryptFolder);
    taskMenu->addSeparator();
    taskMenu->addAction(quit);
    helpMenu = new QMenu(this);
    helpMenu->addAction(helpTopics);
    helpMenu->addAction(aboutAction);
    ui->btnHelp->setMenu(helpMenu);
    ui->btnTask->setMenu(taskMenu);
}

void XR::encfile()
{
    selectTask(EncryptFile, Selection::Picker);
}

void XR::decfile()
{
    selectTask(DecryptFile, Selection::Picker);
}

void XR::encfolder()
{
    selectTask(EncryptFolder, Selection::Picker);
}

void XR::decfolder()
{
    selectTask(DecryptFolder, Selection::Picker);
}

void XR::selectTask(qint32 kind, Selection source, const QByteArray& givenPath)
{
    // A shortcut must not start a second selection while a picker or a task runs.
    if (busy)
        return;
    const TaskTexts texts = textsOf(kind);
    setWindowTitle(QString::fromLatin1(texts.title));
    // The backup box shows only for encryption tasks; the decrypt texts leave its label as it was.
    ui->chkBackup->setVisible(isEncryptTask(kind));
    taskKind = kind;
    if (texts.backupText)
        ui->chkBackup->setText(QString::fromLatin1(texts.backupText));
    ui->btnEncryptDecrypt->setText(QString::fromLatin1(texts.startText));
    ui->lblSelected->setText(QString::fromLatin1(texts.selectedText));

    // A reference to the member for this kind, so the picked or dropped path lands in filePath or
    // folderPath directly.
    QByteArray& member = isFolderTask(kind) ? folderPath : filePath;
    if (source == Selection::Picker) {
        setBusy(true);
        // The window is blurred and disabled while the picker is open.
        member = isFolderTask(kind) ? Pickers::pickFolder() : Pickers::pickFile();
    } else {
        member = givenPath;
    }
    // A root folder is treated like a cancel, so it never becomes the task's folder.
    if (isFolderTask(kind) && isRootFolder(member))
        member.clear();
    if (source == Selection::Picker)
        setBusy(false);

    // A chosen path is shown and enables the key, echo and backup controls.
    if (!member.isEmpty()) {
        acceptPath(member);
        return;
    }
    // On a cancel the member takes the path still shown in the field; with an empty field it stays
    // empty and nothing is enabled.
    member = pathFromDisplay(ui->txtFilePath->text());
    if (!member.isEmpty())
        acceptPath(member);
}

void XR::acceptPath(const QByteArray& path)
{
    ui->txtFilePath->setText(displayPath(path));
    ui->optNormal->setEnabled(true);
    ui->optPasswordField->setEnabled(true);
    ui->chkBackup->setEnabled(true);
    ui->txtKey->setEnabled(true);
    ui->txtKey->setFocus();
}

void XR::on_btnBrowse_clicked()
{
    // Reopens the picker of the current task; an unknown kind does nothing.
    switch (taskKind) {
    case EncryptFile:
        encfile();
        break;
    case DecryptFile:
        decfile();
        break;
    case EncryptFolder:
        encfolder();
        break;
    case DecryptFolder:
        decfolder();
        break;
    default:
        break;
    }
}

void XR::on_txtKey_textChanged()
{
    // More than three characters, that is at least four, makes the button ready.
    const bool ready = ui->txtKey->text().size() > 3;
    ui->btnEncryptDecrypt->setStyleSheet(ready ? kReadyStyle : kIdleStyle);
    ui->btnEncryptDecrypt->setEnabled(ready);
}

void XR::reactToToggle()
{
    ui->txtKey->setEchoMode(ui->optPasswordField->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

void XR::on_btnEncryptDecrypt_clicked()
{
    if (busy)
        return;
    // The validator admits only ASCII letters and digits, so Latin-1 is the text itself.
    const qint32 numericKey = deriveNumericKey(ui->txtKey->text().toLatin1());
    // The file path goes with every task, the folder path only with folder tasks and is empty
    // otherwise.
    taskDialog = new dialg(taskKind, filePath, numericKey, ui->chkBackup->isChecked(),
                           isFolderTask(taskKind) ? folderPath : QByteArray());
    setBusy(true);
    taskDialog->exec();
    setBusy(false);
    // Freed on a later turn of the event loop rather than at once; the pointer is cleared straight
    // away.
    taskDialog->deleteLater();
    taskDialog = nullptr;
}

void XR::showabout()
{
    // Built, run modally and deleted here, so aboutDialog is non-null only while the dialog is
    // open.
    aboutDialog = new about;
    aboutDialog->exec();
    delete aboutDialog;
    aboutDialog = nullptr;
}

void XR::showhelp()
{
    const QByteArray help = programFile("XR_Help.pdf");
    platform::FileStatus status;
    // Only an existing regular file counts; statusOf returning 0 is taken as success.
    const bool present = platform::statusOf(help, status) == 0 && status.type == platform::FileType::Regular;
    // The desktop "opens" a missing file without complaint; that must not look like success.
    if (present && DesktopOpener::open(help))
        return;
    MessageBoxPrompter boxes;
    boxes.tell(PromptIcon::Critical, QStringLiteral("Unable to open help document!"));
}

// The single switch for busy: the flag, the blur and the disabled central widget always change
// together.
void XR::setBusy(bool on)
{
    busy = on;
    setBlur(on);
    ui->centralWidget->setEnabled(!on);
}

void XR::setBlur(bool on)
{
    // The window takes the new effect; passing nullptr removes the previous one, which Qt deletes.
    if (on)
        setGraphicsEffect(new QGraphicsBlurEffect(this));
    else
        setGraphicsEffect(nullptr);
}

void XR::closeEvent(QCloseEvent* event)
{
    if (busy)
        event->ignore();
    else
        event->accept();
}

qint32 XR::dropKind(const QMimeData* data, QByteArray& path) const
{
    // Refused while busy, without URLs, or unless there is exactly one local file.
    if (busy || !data || !data->hasUrls())
        return 0;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return 0;
    // The bytes of the name as the URL carries them, so that any name comes through.
    path = QByteArray::fromPercentEncoding(urls.first().path(QUrl::FullyEncoded).toLatin1());
    // Trailing separators are trimmed, but a path of a single separator stays; e.g. "dir" followed
    // by two separators becomes "dir".
    while (path.size() > 1 && path.endsWith(platform::separator()))
        path.chop(1);
    platform::FileStatus status;
    if (platform::statusOf(path, status) != 0)
        return 0;
    // A drop keeps the direction of the current task and picks file or folder from what the path
    // is; e.g. while decrypting, a dropped folder selects DecryptFolder.
    const bool encrypt = isEncryptTask(taskKind);
    if (status.type == platform::FileType::Regular)
        return encrypt ? EncryptFile : DecryptFile;
    if (status.type == platform::FileType::Directory)
        return encrypt ? EncryptFolder : DecryptFolder;
    return 0;
}

void XR::dragEnterEvent(QDragEnterEvent* event)
{
    QByteArray path;
    // The same test as the drop, so the cursor shows acceptance only for what dropEvent would
    // take.
    if (dropKind(event->mimeData(), path) != 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void XR::dropEvent(QDropEvent* event)
{
    QByteArray path;
    const qint32 kind = dropKind(event->mimeData(), path);
    if (kind == 0) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // A given path skips the picker, so busy is not set, but the root-folder check still applies.
    selectTask(kind, Selection::Given, path);
}
