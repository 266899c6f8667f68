/*
 * Undoes a cancelled folder task by matching the selected folder against the temporary folder that
 * holds the originals, then giving the temporary folder its old name back. putBack walks the
 * selected folder depth-first and compares each entry with the same relative path under the
 * temporary folder. Both roots travel in a RollBack, and entries that could not be handled are
 * logged and collected in its leftOver. rollBackFolderTask renames only once the selected folder
 * is really gone. Otherwise it tells the user where the originals are and returns false.
 */
#include "common/paths.h"
#include "common/prompt.h"
#include "folders/foldermodes.h"
#include "folders/foldertask.h"
#include "platform/platform.h"
#include "worker/errorlog.h"

#include <vector>

namespace {

struct RollBack
{
    QByteArray folder;
    QByteArray tempFolder;
    PathList leftOver; // entries that stay under the selected folder
};

// Any failed status call reads as Other. In putBack, a counterpart that cannot be examined is then
// neither Missing nor a matching type, so the entry falls to the last branch and stays where it
// is.
platform::FileType typeOf(const QByteArray& path)
{
    platform::FileStatus status;
    if (platform::statusOf(path, status) != 0)
        return platform::FileType::Other;
    return status.type;
}

void moveBack(RollBack& rollBack, const QByteArray& from, const QByteArray& to)
{
    // The rename never replaces. If the name has meanwhile appeared in the temporary folder, the
    // entry stays under the selected folder and is logged instead.
    if (const int error = platform::renameNoReplace(from, to); error != 0) {
        writeErrorLog(logEntry("File: ", from, "Unable to move file back into the temporary folder.", error));
        rollBack.leftOver.append(from);
    }
}

// Decides by what is on disk, bottom-up. A regular file whose source is still in the
// temporary folder is a (partial) result and goes. Anything without a counterpart there
// is an original: a file that a failed job put back, or a link or special file carried
// over; it moves back. Folders that the mirror made go once they are empty. Nothing whose
// only copy it is is ever deleted.
void putBack(RollBack& rollBack, const QByteArray& relative)
{
    const QByteArray path = joinPath(rollBack.folder, relative);
    std::vector<platform::DirEntry> entries;
    if (const int error = platform::listDirectory(path, entries); error != 0) {
        writeErrorLog(logEntry("Directory: ", path, "Unable to list folder.", error));
        rollBack.leftOver.append(path);
        return;
    }
    for (const platform::DirEntry& entry : entries) {
        const QByteArray childRelative
            = relative.isEmpty() ? entry.name : relative + platform::separator() + entry.name;
        const QByteArray child = joinPath(rollBack.folder, childRelative);
        const QByteArray counterpart = joinPath(rollBack.tempFolder, childRelative);
        const platform::FileType type = typeOf(child);
        const platform::FileType counterpartType = typeOf(counterpart);

        if (counterpartType == platform::FileType::Missing) {
            moveBack(rollBack, child, counterpart);
        } else if (type == platform::FileType::Directory
                   && counterpartType == platform::FileType::Directory) {
            // The recursion runs first so the subfolder is emptied before its removal. A not-empty
            // error only means something inside stayed, and that was already logged at its own
            // level.
            putBack(rollBack, childRelative);
            if (const int error = platform::removeDirectory(child); error != 0) {
                if (!platform::isNotEmptyError(error)) {
                    writeErrorLog(logEntry("Folder: ", child, "Unable to remove folder.", error));
                    rollBack.leftOver.append(child);
                }
            }
        } else if (type == platform::FileType::Regular && counterpartType == platform::FileType::Regular) {
            // Both sides are regular files, so the original still exists in the temporary folder
            // and deleting this copy loses nothing.
            if (const int error = platform::removeFile(child); error != 0) {
                writeErrorLog(logEntry("File: ", child, "Unable to remove partly written file.", error));
                rollBack.leftOver.append(child);
            }
        } else {
            // Its name is taken in the temporary folder by something of another kind.
            writeErrorLog(logEntry("File: ", child, "Unable to move file back into the temporary folder.",
                                   platform::alreadyExistsError()));
            rollBack.leftOver.append(child);
        }
    }
}

} // namespace

bool rollBackFolderTask(const FolderTask& task, Prompter& prompter)
{
    const QByteArray& folder = task.folderPath;
    const QByteArray& tempFolder = task.tempFolderPath;
    RollBack rollBack { folder, tempFolder, {} };

    // Only a Directory is walked. A Missing folder already counts as gone. A file, a link or a
    // failed status (Other) leaves folderGone false and leads to the critical message.
    const platform::FileType folderType = typeOf(folder);
    bool folderGone = folderType == platform::FileType::Missing;
    if (folderType == platform::FileType::Directory) {
        putBack(rollBack, QByteArray());
        // This fails whenever anything stayed inside, which keeps folderGone false.
        const int error = platform::removeDirectory(folder);
        folderGone = error == 0;
    }
    // This is called in both outcomes, with the modes recorded in task.folderModes.
    restoreFolderModes(tempFolder, task.folderModes);

    const QString folderText = displayPath(folder);
    const QString tempText = displayPath(tempFolder);
    if (!folderGone) {
        writeErrorLog(logEntry("File: ", folder, "Unable to remove folder."));
        prompter.tell(PromptIcon::Critical,
                      QStringLiteral("The task was cancelled, but the folder ") + folderText
                          + QStringLiteral(" could not be given back its original content."),
                      QStringLiteral("The original files are kept in: ") + tempText
                          + QStringLiteral(". What could not be moved back is still in ") + folderText
                          + QStringLiteral("; the error log lists it."));
        return false;
    }
    // This is reached only when the selected folder is gone. If something took its name in
    // between, the rename fails rather than replacing it.
    if (const int error = platform::renameNoReplace(tempFolder, folder); error != 0) {
        writeErrorLog(logEntry("File: ", tempFolder, "Unable to rename temporary folder.", error));
        prompter.tell(
            PromptIcon::Critical,
            QStringLiteral("The task was cancelled, but the folder could not be given its name back: ")
                + folderText,
            QStringLiteral("The original files are kept in: ") + tempText);
        return false;
    }
    return true;
}
