/*
 * Records the permission bits of every folder in a tree, opening each to its owner along the way,
 * and later puts the recorded bits back. recordFrom appends a folder before descending into it, so
 * parents come before children; restoring walks the list backwards, so a child is set while its
 * parent is still open.
 */
#include "folders/foldermodes.h"

#include "platform/platform.h"

#include <vector>

namespace {

// Owner read, write and search bits.
constexpr quint32 kOwnerAccess = 0700;

void recordFrom(const QByteArray& root, const QByteArray& relative, QList<FolderMode>& modes)
{
    const QByteArray path = joinPath(root, relative);
    platform::FileStatus status;
    if (platform::statusOf(path, status) != 0 || status.type != platform::FileType::Directory)
        return;
    modes.append(FolderMode { relative, status.mode });
    // A folder with mode 0555 is recorded as 0555 but set to 0755, so its entries can be listed
    // and moved.
    if ((status.mode & kOwnerAccess) != kOwnerAccess)
        (void)platform::setMode(path, status.mode | kOwnerAccess);

    std::vector<platform::DirEntry> entries;
    (void)platform::listDirectory(path, entries);
    for (const platform::DirEntry& entry : entries) {
        if (entry.type == platform::FileType::Directory)
            recordFrom(root, relative.isEmpty() ? entry.name : relative + platform::separator() + entry.name,
                       modes);
    }
}

} // namespace

QByteArray joinPath(const QByteArray& root, const QByteArray& relativePath)
{
    return relativePath.isEmpty() ? root : root + platform::separator() + relativePath;
}

QList<FolderMode> recordAndOpenFolders(const QByteArray& root)
{
    QList<FolderMode> modes;
    recordFrom(root, QByteArray(), modes);
    return modes;
}

void restoreFolderModes(const QByteArray& root, const QList<FolderMode>& modes)
{
    for (auto it = modes.crbegin(); it != modes.crend(); ++it) {
        const QByteArray path = joinPath(root, it->relativePath);
        platform::FileStatus status;
        // Folders removed, or replaced by something that is not a folder since recording, are
        // skipped.
        if (platform::statusOf(path, status) != 0 || status.type != platform::FileType::Directory)
            continue;
        if (status.mode != it->mode)
            (void)platform::setMode(path, it->mode);
    }
}
