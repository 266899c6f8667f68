#include "folders/foldertree.h"

#include "platform/platform.h"
#include "worker/errorlog.h"

#include <vector>

namespace {

constexpr quint32 kOwnerAccess = 0700;

} // namespace

void mirrorFolderTree(const QByteArray& source, const QByteArray& destination)
{
    platform::FileStatus status;
    if (platform::statusOf(source, status) != 0 || status.type != platform::FileType::Directory)
        return;

    if (const int error = platform::makeDirectory(destination, kOwnerAccess); error != 0) {
        writeErrorLog(logEntry("Folder: ", destination, "Unable to create folder.", error));
    } else {
        // mkdir is filtered by the umask; the bits are set exactly here.
        (void)platform::setMode(destination, status.mode | kOwnerAccess);
    }

    std::vector<platform::DirEntry> entries;
    (void)platform::listDirectory(source, entries);
    for (const platform::DirEntry& entry : entries) {
        // A link to a folder is a link: it is carried over by the task, not mirrored.
        if (entry.type == platform::FileType::Directory)
            mirrorFolderTree(source + platform::separator() + entry.name,
                             destination + platform::separator() + entry.name);
    }
}

bool removeFolderTree(const QByteArray& path)
{
    int error = 0;
    return removeFolderTree(path, error);
}

bool removeFolderTree(const QByteArray& path, int& error)
{
    error = 0;
    platform::FileStatus status;
    if (const int statusError = platform::statusOf(path, status); statusError != 0) {
        error = statusError;
        return false;
    }
    if (status.type == platform::FileType::Missing)
        return true;
    // A file, a link or a special file at the path stays where it is.
    if (status.type != platform::FileType::Directory) {
        error = platform::alreadyExistsError();
        return false;
    }

    std::vector<platform::DirEntry> entries;
    if (const int listError = platform::listDirectory(path, entries); listError != 0) {
        error = listError;
        return false;
    }
    // Folders first, then everything else; a link is removed as a link, never entered.
    for (const bool folders : { true, false }) {
        for (const platform::DirEntry& entry : entries) {
            if ((entry.type == platform::FileType::Directory) != folders)
                continue;
            const QByteArray child = path + platform::separator() + entry.name;
            if (folders) {
                if (!removeFolderTree(child, error))
                    return false;
            } else if (const int removeError = platform::removeFile(child); removeError != 0) {
                error = removeError;
                return false;
            }
        }
    }
    error = platform::removeDirectory(path);
    return error == 0;
}
