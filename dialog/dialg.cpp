#include "dialog/dialg.h"

#include "common/paths.h"
#include "common/taskkind.h"
#include "dialog/desktopopener.h"
#include "dialog/programfiles.h"
#include "platform/platform.h"
#include "ui_dialg.h"
#include "worker/errorlog.h"
#include "worker/filetask.h"
#include "worker/progressevent.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QMetaObject>
#include <QTimer>

namespace {

constexpr int kLaunchDelayMilliseconds = 300;

QString kindTaskText(qint32 kind)
{
    switch (kind) {
    case EncryptFile:
        return QStringLiteral("Encrypting File:");
    case DecryptFile:
        return QStringLiteral("Decrypting File:");
    default:
        return QStringLiteral("Please wait:");
    }
}

QString kindTitle(qint32 kind)
{
    switch (kind) {
    case EncryptFile:
        return QStringLiteral("Encrypting: ");
    case DecryptFile:
        return QStringLiteral("Decrypting: ");
    case EncryptFolder:
        return QStringLiteral("Encrypting Folder: ");
    default:
        return QStringLiteral("Decrypting Folder: ");
    }
}

// The form places its labels in fixed pixels, sized for a narrow dialog font. With a
// wider desktop font the task text ran into the file name and "Estimated Time Left:"
// into the time; the dialog then takes a smaller size of the same font, so that every
// text the fixed labels can show stays whole.
void fitFontToForm(QWidget& form, const QLabel& taskLabel, const QLabel& timeLabel)
{
    const QStringList taskTexts { QStringLiteral("Encrypting File:"), QStringLiteral("Decrypting File:"),
                                  QStringLiteral("Task Completed."), QStringLiteral("Please wait:") };
    QFont font = form.font();
    if (font.pointSizeF() <= 0)
        return;
    const auto fits = [&] {
        const QFontMetrics metrics(font);
        for (const QString& text : taskTexts) {
            if (metrics.horizontalAdvance(text) > taskLabel.width())
                return false;
        }
        return metrics.horizontalAdvance(timeLabel.text()) <= timeLabel.width();
    };
    bool changed = false;
    while (!fits() && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        changed = true;
    }
    if (!changed)
        return;
    // Set on every widget: a style sheet stops a font set on the dialog from reaching them.
    form.setFont(font);
    for (QWidget* child : form.findChildren<QWidget*>())
        child->setFont(font);
}

} // namespace

dialg::dialg(qint32 kind, QByteArray selectedFile, qint32 numericKey, bool backup, QByteArray selectedFolder,
             QWidget* parent, Qt::WindowFlags)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , workerBoxes(boxes, this)
    , ui(std::make_unique<Ui::dialgClass>())
    , folderPath(std::move(selectedFolder))
    , taskKind(kind)
    , makeBackup(backup)
{
    ui->setupUi(this);
    fitFontToForm(*this, *ui->lblTask, *ui->lblTimeLeft);
    setWindowIcon(QIcon(programIconPath()));
    ui->btnOk->setEnabled(false);
    ui->btnCancel->setEnabled(false);

    worker.jobResult = 0;
    if (isFileTask(taskKind)) {
        filePath = selectedFile;
        tempFilePath = temporaryFilePath(taskKind, filePath);
        worker.outputPath = filePath;
        worker.inputPath = tempFilePath;
    }
    worker.paused = false;
    worker.numericKey = numericKey;
    worker.taskKind = taskKind;
    worker.backup = makeBackup;
    ui->lblFilename->setText(displayPath(selectedFile));
    worker.setReceiver(this);
    worker.setPrompter(&workerBoxes);

    if (isFileTask(taskKind) && !moveSourceAside(filePath, tempFilePath, boxes)) {
        startFailed = true;
        QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
    }

    ui->lblTask->setText(kindTaskText(taskKind));
    if (taskKind == EncryptFolder)
        ui->lblFilename->setText(QStringLiteral("Scanning files for encryption..."));
    else if (taskKind == DecryptFolder)
        ui->lblFilename->setText(QStringLiteral("Scanning files for decryption..."));
    const QByteArray& shownPath = isFileTask(taskKind) ? selectedFile : folderPath;
    setWindowTitle(kindTitle(taskKind) + displayPath(lastComponent(shownPath)));

    connect(ui->chkShow, &QCheckBox::toggled, this, &dialg::reactToToggle);

    launchTimer = new QTimer(this);
    launchTimer->setSingleShot(true);
    connect(launchTimer, &QTimer::timeout, this, &dialg::processXR);
    launchTimer->start(kLaunchDelayMilliseconds);
}

dialg::~dialg()
{
    // Only reached with a running worker when the dialog is torn down from outside its
    // own close handling; the worker must not outlive the object that holds it.
    if (worker.isRunning()) {
        if (worker.done || worker.jobResult == 1)
            endIdleWorker();
        else
            worker.terminate();
    }
}

void dialg::processXR()
{
    launchTimer->stop();
    if (startFailed)
        return;
    if (isFileTask(worker.taskKind)) {
        startWorker();
        return;
    }
    folderTask.taskKind = taskKind;
    folderTask.folderPath = folderPath;
    folderTask.tempFolderPath = temporaryFolderPath(taskKind, folderPath);
    if (!prepareFolderTask(folderTask, boxes)) {
        startFailed = true;
        close();
        return;
    }
    worker.setPathLists(folderTask.destinationPaths, folderTask.sourcePaths);
    worker.totalSize = folderTask.totalSize;
    startWorker();
}

void dialg::startWorker()
{
    ui->btnCancel->setEnabled(true);
    workerStarted = true;
    worker.start(QThread::TimeCriticalPriority);
}

void dialg::customEvent(QEvent* event)
{
    if (event->type() != TransactionStartEvent::EventType) {
        QDialog::customEvent(event);
        return;
    }
    const auto* progress = static_cast<TransactionStartEvent*>(event);
    if (progress->isFileName) {
        ui->lblFilename->setText(progress->fileName);
        return;
    }
    if (!progress->isFinal)
        ui->progressBar->setValue(ui->progressBar->value() + 1);
    if (progress->hasTime)
        ui->lblEstimatedTime->setText(progress->timeText);
    if (!progress->isFinal)
        return;
    if (progress->closeOnFinal) {
        close();
        return;
    }
    enterCompletedState();
}

void dialg::enterCompletedState()
{
    if (completed)
        return;
    completed = true;
    ui->btnOk->setEnabled(true);
    ui->btnCancel->setEnabled(false);
    ui->lblTask->setText(QStringLiteral("Task Completed."));
    ui->lblFilename->setText(QString());
    setWindowTitle(QStringLiteral("Done!"));
    if (showAfterCompletion)
        showResult();
    if (isFolderTask(taskKind)) {
        // The worker only idles now; ending it first makes its record of inputs that
        // could not be put back final.
        endIdleWorker();
        completeFolderTask(folderTask, makeBackup, worker.unrestoredInputs(), boxes);
    }
}

void dialg::showResult()
{
    const QByteArray& processed = isFileTask(taskKind) ? filePath : folderPath;
    if (DesktopOpener::open(containingFolder(processed)))
        return;
    const int error = platform::lastErrorNumber();
    const QByteArray entry = isFileTask(taskKind)
        ? logEntry("File: ", filePath, "Unable to show file on completion.", error)
        : logEntry("Folder: ", folderPath, "Unable to show folder on completion.", error);
    writeErrorLog(entry + "\nError code 2:0");
}

void dialg::reactToToggle()
{
    showAfterCompletion = ui->chkShow->isChecked();
}

void dialg::on_btnOk_clicked()
{
    endIdleWorker();
    close();
}

void dialg::on_btnCancel_clicked()
{
    close();
}

void dialg::reject()
{
    close();
}

void dialg::closeEvent(QCloseEvent* event)
{
    bool accept = false;
    if (startFailed) {
        accept = true;
    } else if (!workerStarted) {
        // Preparing: nothing to cancel yet and nothing that may be rolled back.
        accept = false;
    } else if (isFileTask(taskKind) && worker.jobResult == 1) {
        // The failed job has told the user and put the file back. A folder task goes on
        // with its next file after a failure, so this does not apply to it.
        accept = true;
    } else if (worker.done) {
        // Completed: the completed state is about to show (its event is queued), and a
        // folder task still has its temporary folder to deal with there.
        accept = completed;
    } else {
        accept = terminateP() != 0;
    }

    if (!accept) {
        event->ignore();
        return;
    }
    endIdleWorker();
    event->accept();
    QDialog::done(QDialog::Rejected);
}

int dialg::terminateP()
{
    worker.pause();
    const PromptAnswer answer = boxes.ask(PromptRequest {
        PromptIcon::Question, PromptButtons::YesNo,
        QStringLiteral("Are you sure you want to cancel current operation?"), QString(), QString() });
    if (answer != PromptAnswer::Yes) {
        worker.resume();
        return 0;
    }
    worker.terminate();
    // The worker does not look at the pause request while it finishes a file, so the
    // task may have completed meanwhile: a completed task is never rolled back, and
    // the dialog stays to show it.
    if (worker.done)
        return 0;
    // A file job that failed has already put its file back; deleting "the partial
    // result" now would delete the original.
    if (isFileTask(taskKind) && worker.jobResult == 1)
        return 1;
    rollBack();
    return 1;
}

void dialg::rollBack()
{
    if (isFileTask(taskKind))
        (void)rollBackFileTask(filePath, tempFilePath, boxes);
    else
        (void)rollBackFolderTask(folderTask, boxes);
}

void dialg::endIdleWorker()
{
    if (worker.isRunning()) {
        worker.quit();
        worker.wait();
    }
}
