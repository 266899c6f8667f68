/*
 * Runs one task from start to end. run() first calls prepare(), which moves the file or folder
 * aside under a temporary name; a signal that arrives during that step is answered by rolling
 * back. Then a local event loop waits for either the worker's progress events or activity on the
 * interrupt descriptor. A final event leads to completion, and an interrupt leads to completion,
 * failure or roll-back, depending on how far the worker got. finish() stops the worker and ends
 * the loop with the exit status.
 */
#include "cli/clitask.h"

#include "cli/cliprompter.h"
#include "common/paths.h"
#include "common/taskkind.h"
#include "folders/foldertask.h"
#include "platform/platform.h"
#include "worker/filetask.h"
#include "worker/progressevent.h"

#include <QEventLoop>
#include <QSocketNotifier>

namespace {
constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
} // namespace

CliTask::CliTask(const CliOptions& options, bool folder, qint32 numericKey, CliPrompter& prompter)
    : m_options(options)
    , m_numericKey(numericKey)
    , m_taskKind(options.command == CliOptions::Command::Encrypt ? (folder ? EncryptFolder : EncryptFile)
                                                                 : (folder ? DecryptFolder : DecryptFile))
    , m_prompter(prompter)
{
}

CliTask::~CliTask()
{
    // The worker thread is stopped and joined before its object is destroyed.
    if (m_worker.isRunning()) {
        m_worker.quit();
        m_worker.wait();
    }
}

bool CliTask::prepare()
{
    if (isFolderTask(m_taskKind)) {
        m_folderTask.taskKind = m_taskKind;
        m_folderTask.folderPath = m_options.path;
        m_folderTask.tempFolderPath = temporaryFolderPath(m_taskKind, m_options.path);
        // The folder's temporary path is also kept in m_tempPath.
        m_tempPath = m_folderTask.tempFolderPath;
        return prepareFolderTask(m_folderTask, m_prompter);
    }
    m_tempPath = temporaryFilePath(m_taskKind, m_options.path);
    // For a file, the original moves to the temporary name; the worker later reads it from there
    // and writes the result under the original path.
    return moveSourceAside(m_options.path, m_tempPath, m_prompter);
}

bool CliTask::rollBack()
{
    if (isFolderTask(m_taskKind))
        return rollBackFolderTask(m_folderTask, m_prompter);
    return rollBackFileTask(m_options.path, m_tempPath, m_prompter);
}

int CliTask::completeTask()
{
    int exitCode = kExitCompleted;
    if (isFolderTask(m_taskKind)) {
        // The worker has finished: its list of inputs it could not put back is complete.
        const FolderCompletion completion
            = completeFolderTask(m_folderTask, m_options.backup, m_worker.unrestoredInputs(), m_prompter);
        if (completion.failedFiles > 0) {
            m_prompter.say(
                QString::number(completion.failedFiles)
                + (completion.failedFiles == 1 ? QStringLiteral(" file was") : QStringLiteral(" files were"))
                + QStringLiteral(" not processed and left as before (see the messages above)."));
            exitCode = kExitFailed;
        }
        if (completion.temporaryFolderKept)
            exitCode = kExitFailed;
    }
    if (platform::standardErrorIsTerminal())
        m_prompter.say(QStringLiteral("Task Completed."));
    return exitCode;
}

int CliTask::run()
{
    if (!prepare()) {
        // A failed preparation caused by a signal still reports 128 plus that signal, not plain
        // failure.
        const int signalNumber = platform::takePendingInterrupt();
        return signalNumber != 0 ? 128 + signalNumber : kExitFailed;
    }
    // Interrupted while preparing: nothing was written yet, only the name moved.
    if (const int signalNumber = platform::takePendingInterrupt(); signalNumber != 0) {
        if (!rollBack())
            return kExitFailed;
        m_prompter.say(QStringLiteral("Cancelled; everything was put back as it was."));
        return 128 + signalNumber;
    }

    QEventLoop loop;
    // Stored so that finish(), called from an event or an interrupt, can end this loop; it is
    // cleared after the loop returns, because the loop lives on this stack frame.
    m_loop = &loop;
    // The notifier fires when the interrupt descriptor becomes readable, which turns a signal into
    // a normal event on this thread.
    QSocketNotifier interrupts(platform::interruptDescriptor(), QSocketNotifier::Read);
    connect(&interrupts, &QSocketNotifier::activated, this, &CliTask::onInterrupt);

    startWorker();
    // The value passed to m_loop->exit() in finish() comes back here as the exit status.
    const int exitCode = loop.exec();
    m_loop = nullptr;
    m_prompter.clearProgress();
    return exitCode;
}

void CliTask::startWorker()
{
    if (isFolderTask(m_taskKind)) {
        // A folder task hands over the path lists and total size; a file task reads the temporary
        // copy and writes to the original path.
        m_worker.totalSize = m_folderTask.totalSize;
        m_worker.setPathLists(m_folderTask.destinationPaths, m_folderTask.sourcePaths);
    } else {
        m_worker.outputPath = m_options.path;
        m_worker.inputPath = m_tempPath;
    }
    m_worker.numericKey = m_numericKey;
    m_worker.taskKind = m_taskKind;
    m_worker.backup = m_options.backup;
    // The run state is reset before the thread starts.
    m_worker.paused = false;
    m_worker.jobResult = 0;
    m_worker.setReceiver(this);
    m_worker.setPrompter(&m_prompter);
    m_worker.start(QThread::TimeCriticalPriority);
}

void CliTask::finish(int exitCode)
{
    // Only the first call takes effect, so a late progress event after an interrupt cannot change
    // the exit status.
    if (m_finished)
        return;
    m_finished = true;
    m_exitCode = exitCode;
    if (m_worker.isRunning()) {
        m_worker.quit();
        m_worker.wait();
    }
    m_prompter.clearProgress();
    if (m_loop)
        m_loop->exit(exitCode);
}

void CliTask::onInterrupt()
{
    const int signalNumber = platform::takePendingInterrupt();
    // A zero means the signal was already taken, and after finish() nothing is left to cancel.
    if (signalNumber == 0 || m_finished)
        return;
    m_worker.pause();
    m_worker.terminate();
    // A task that completed meanwhile is never rolled back.
    if (m_worker.done) {
        m_prompter.clearProgress();
        finish(completeTask());
        return;
    }
    // A failed file job has already put the file back.
    if (isFileTask(m_taskKind) && m_worker.jobResult == 1) {
        finish(kExitFailed);
        return;
    }
    m_prompter.clearProgress();
    if (!rollBack()) {
        // The roll-back has said where the originals are; this was no clean cancel.
        finish(kExitFailed);
        return;
    }
    m_prompter.say(QStringLiteral("Cancelled; everything was put back as it was."));
    finish(128 + signalNumber);
}

void CliTask::showProgress()
{
    // The shown percent is capped at 100 even if more progress events arrive.
    QString line = QString::number(qMin(m_percent, 100)) + QStringLiteral("%");
    if (!m_currentFile.isEmpty())
        line += QStringLiteral("  ") + m_currentFile;
    if (!m_timeLeft.isEmpty())
        line += QStringLiteral("  (") + m_timeLeft + QStringLiteral(" left)");
    m_prompter.showProgress(line);
}

void CliTask::customEvent(QEvent* event)
{
    if (event->type() != TransactionStartEvent::EventType) {
        QObject::customEvent(event);
        return;
    }
    if (m_finished)
        return;
    const auto* progress = static_cast<TransactionStartEvent*>(event);
    if (progress->isFileName) {
        m_currentFile = progress->fileName;
        showProgress();
        return;
    }
    // Each non-final progress event adds one to the percent.
    if (!progress->isFinal)
        ++m_percent;
    if (progress->hasTime)
        m_timeLeft = progress->timeText;
    if (!progress->isFinal) {
        showProgress();
        return;
    }
    // closeOnFinal marks a final event for a task that ends in failure, so completion is skipped.
    if (progress->closeOnFinal) {
        finish(kExitFailed);
        return;
    }
    // Completion works on what the worker left behind: its thread must have finished.
    m_worker.quit();
    m_worker.wait();
    m_prompter.clearProgress();
    finish(completeTask());
}
