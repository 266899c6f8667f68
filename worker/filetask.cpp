/*
 * Moves a selected file to a temporary name before a task starts, and puts it back when the task
 * is cancelled. It talks to the user through a Prompter and to the shared TaskJournal. Each move
 * is recorded in the journal before the rename, and the entry is dropped again when the rename
 * fails or a rollback succeeds. When the temporary name is taken, the code either offers recovery
 * of the interrupted task that owns it or asks before deleting it. Failures go to the error log
 * with their error number.
 */
#include "worker/filetask.h"

#include "common/paths.h"
#include "common/prompt.h"
#include "common/taskkind.h"
#include "platform/platform.h"
#include "worker/errorlog.h"
#include "worker/recovery.h"
#include "worker/taskjournal.h"

namespace {

void tellCritical(Prompter& prompter, const QString& text, const QString& informativeText)
{
    prompter.tell(PromptIcon::Critical, text, informativeText);
}

} // namespace

QByteArray temporaryFilePath(qint32 taskKind, const QByteArray& filePath)
{
    // Example: "/d/a.txt" with DecryptFile gives "/d/a.txt.xr"; every other kind, folder kinds
    // included, gets ".bak".
    return filePath + (taskKind == DecryptFile ? QByteArrayLiteral(".xr") : QByteArrayLiteral(".bak"));
}

namespace {

// Records the task before the file moves, then moves it; the journal entry goes again
// when nothing moved. Returns the rename's error number, or -1 when the task could not
// be recorded (the user has been told).
int recordAndRename(const QByteArray& filePath, const QByteArray& tempFilePath, Prompter& prompter)
{
    // The status result is ignored; only original.type decides below. Only a regular file is
    // journaled, and any other type is renamed without an entry.
    platform::FileStatus original;
    (void)platform::statusOf(filePath, original);
    TaskJournal& journal = TaskJournal::instance();
    // The kind is read back from the suffix, matching temporaryFilePath: ".xr" means decryption
    // and anything else means encryption.
    const bool recorded = original.type == platform::FileType::Regular
        && journal.begin(tempFilePath.endsWith(".xr") ? DecryptFile : EncryptFile, filePath, tempFilePath, false,
                         original);
    // A regular file that could not be recorded is never renamed; the caller treats any negative
    // result as already reported to the user.
    if (original.type == platform::FileType::Regular && !recorded) {
        tellCritical(prompter,
                     QStringLiteral("Unable to record the task in the journal folder ") + displayPath(journal.folder()),
                     QStringLiteral("Nothing was changed. The journal lets the program finish or undo a task that is "
                                    "interrupted; make that folder writable and try again."));
        return -1;
    }
    const int error = platform::renameNoReplace(filePath, tempFilePath);
    // Nothing moved, so an entry left behind would describe a task that never started.
    if (error != 0 && recorded)
        journal.finish(tempFilePath);
    return error;
}

// The temporary name holds the original of an interrupted task: offer to recover that
// task instead of deleting the only copy.
bool offerRecoveryOfTakenName(const JournalEntry& entry, const QString& tempText, Prompter& prompter)
{
    // The assessment decides whether recovery is possible at all or the file must be left alone.
    const InterruptedTask task = assessInterruptedTask(entry);
    if (task.action == InterruptedTask::Action::LeaveAlone) {
        prompter.tell(PromptIcon::Warning,
                      QStringLiteral("Cannot create file: ") + tempText
                          + QStringLiteral(". It holds the original of an interrupted task.\n") + task.description);
        return false;
    }
    const PromptAnswer answer = prompter.ask(PromptRequest {
        PromptIcon::Warning, PromptButtons::YesNo,
        QStringLiteral("Cannot create file: ") + tempText
            + QStringLiteral(". It holds the original of an interrupted task.\n") + task.description,
        QStringLiteral("Do you want to recover that task now? Then start the task again."), QString() });
    // The result is false either way: even after a recovery, the prompt tells the user to start
    // the task again.
    if (answer == PromptAnswer::Yes)
        (void)recoverInterruptedTask(task, TaskJournal::instance(), prompter);
    return false;
}

} // namespace

bool moveSourceAside(const QByteArray& filePath, const QByteArray& tempFilePath, Prompter& prompter)
{
    (void)platform::makeOwnerWritable(filePath);
    int error = recordAndRename(filePath, tempFilePath, prompter);
    if (error == 0)
        return true;
    // Only recordAndRename's journal failure gives a negative value, and the user has already been
    // told.
    if (error < 0)
        return false;
    writeErrorLog(logEntry("File: ", filePath, "Unable to rename file.", error));

    const QString tempText = displayPath(tempFilePath);
    // Every error except "already exists" ends the task here.
    if (error != platform::alreadyExistsError()) {
        tellCritical(prompter, QStringLiteral("An unrecoverable error has occured while creating file:") + tempText,
                     QStringLiteral("Cannot complete the task!"));
        return false;
    }
    // A journal entry for this temporary name means it holds an original, so deleting it could
    // lose the only copy.
    if (const auto interrupted = TaskJournal::instance().findInterrupted(tempFilePath))
        return offerRecoveryOfTakenName(*interrupted, tempText, prompter);

    const PromptAnswer answer = prompter.ask(PromptRequest {
        PromptIcon::Warning, PromptButtons::YesNo,
        QStringLiteral("Cannot create file: ") + tempText + QStringLiteral(". File already exists."),
        QStringLiteral("Do you want to replace that file?"), QString() });
    if (answer != PromptAnswer::Yes)
        return false;

    // The existing file is removed only after an explicit Yes.
    error = platform::removeFile(tempFilePath);
    if (error != 0) {
        writeErrorLog(logEntry("File: ", tempFilePath, "Unable to remove existing backup file.", error));
        tellCritical(prompter, QStringLiteral("Unable to remove file: ") + tempText,
                     QStringLiteral("Please remove the file yorself and try again."));
        return false;
    }
    // The second attempt records the task again; if the name was taken again meanwhile, this
    // attempt fails.
    error = recordAndRename(filePath, tempFilePath, prompter);
    if (error < 0)
        return false;
    if (error != 0) {
        writeErrorLog(logEntry("File: ", filePath, "Unable to rename file.", error));
        tellCritical(prompter, QStringLiteral("Unable to remove file: ") + tempText,
                     QStringLiteral("Please remove the file yorself and try again."));
        return false;
    }
    return true;
}

bool rollBackFileTask(const QByteArray& filePath, const QByteArray& tempFilePath, Prompter& prompter)
{
    // The result may not exist yet (a cancel before the job created it); the rename
    // back never replaces, so whatever holds the name has to go first.
    int error = platform::removeFile(filePath);
    // Any removal error is logged and the rollback goes on; the rename below then decides the
    // outcome.
    if (error != 0)
        writeErrorLog(logEntry("File: ", tempFilePath, "Unable to remove temporary file.", error));
    error = platform::renameNoReplace(tempFilePath, filePath);
    if (error == 0) {
        // The journal entry is dropped only once the name is back; on failure it stays, so the
        // journal still knows where the original is.
        TaskJournal::instance().finish(tempFilePath);
        return true;
    }
    writeErrorLog(logEntry("File: ", tempFilePath, "Unable to rename file.", error));
    tellCritical(prompter,
                 QStringLiteral("The task was cancelled, but the file could not be given its name back: ")
                     + displayPath(filePath),
                 QStringLiteral("The original file is kept as: ") + displayPath(tempFilePath));
    return false;
}
