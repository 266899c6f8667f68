#include "worker/filetask.h"

#include "common/paths.h"
#include "common/prompt.h"
#include "common/taskkind.h"
#include "platform/platform.h"
#include "worker/errorlog.h"

namespace {

void tellCritical(Prompter& prompter, const QString& text, const QString& informativeText)
{
    prompter.tell(PromptIcon::Critical, text, informativeText);
}

} // namespace

QByteArray temporaryFilePath(qint32 taskKind, const QByteArray& filePath)
{
    return filePath + (taskKind == DecryptFile ? QByteArrayLiteral(".xr") : QByteArrayLiteral(".bak"));
}

bool moveSourceAside(const QByteArray& filePath, const QByteArray& tempFilePath, Prompter& prompter)
{
    (void)platform::makeOwnerWritable(filePath);
    int error = platform::renameNoReplace(filePath, tempFilePath);
    if (error == 0)
        return true;
    writeErrorLog(logEntry("File: ", filePath, "Unable to rename file.", error));

    const QString tempText = displayPath(tempFilePath);
    if (error != platform::alreadyExistsError()) {
        tellCritical(prompter, QStringLiteral("An unrecoverable error has occured while creating file:") + tempText,
                     QStringLiteral("Cannot complete the task!"));
        return false;
    }

    const PromptAnswer answer = prompter.ask(PromptRequest {
        PromptIcon::Warning, PromptButtons::YesNo,
        QStringLiteral("Cannot create file: ") + tempText + QStringLiteral(". File already exists."),
        QStringLiteral("Do you want to replace that file?"), QString() });
    if (answer != PromptAnswer::Yes)
        return false;

    error = platform::removeFile(tempFilePath);
    if (error != 0) {
        writeErrorLog(logEntry("File: ", tempFilePath, "Unable to remove existing backup file.", error));
        tellCritical(prompter, QStringLiteral("Unable to remove file: ") + tempText,
                     QStringLiteral("Please remove the file yorself and try again."));
        return false;
    }
    error = platform::renameNoReplace(filePath, tempFilePath);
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
    if (error != 0)
        writeErrorLog(logEntry("File: ", tempFilePath, "Unable to remove temporary file.", error));
    error = platform::renameNoReplace(tempFilePath, filePath);
    if (error == 0)
        return true;
    writeErrorLog(logEntry("File: ", tempFilePath, "Unable to rename file.", error));
    tellCritical(prompter,
                 QStringLiteral("The task was cancelled, but the file could not be given its name back: ")
                     + displayPath(filePath),
                 QStringLiteral("The original file is kept as: ") + displayPath(tempFilePath));
    return false;
}
