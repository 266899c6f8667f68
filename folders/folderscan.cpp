/*
 * Lists the regular files below a folder that match a wildcard filter, optionally summing their
 * sizes, and realigns two listings of the same tree. scan with recursive true first calls itself
 * with false, a file pass over the folder itself. It then makes a folder pass that recurses into
 * each subfolder, which yields the pre-order. A null total skips the per-file status call.
 * pairPathLists strips each root, compares the relative lists, and rebuilds both lists from the
 * temporary folder's listing when they differ.
 */
#include "folders/folderscan.h"

#include "platform/platform.h"
#include "worker/errorlog.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <vector>

namespace {

// Lets the GUI thread repaint during a long scan; a scan on any other thread (or
// without an application object) just goes on.
void handlePendingEvents()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application && application->thread() == QThread::currentThread())
        QCoreApplication::processEvents();
}

// Example: "a.txt" against "*.t?t". The '*' records star and resume at 'a'. '.' fails against 'a',
// so the pattern restarts after the star with resume on '.', and the rest then matches. An empty
// name matches only a pattern made entirely of '*'.
bool matchesFrom(const char* name, const char* pattern)
{
    // Iterative wildcard match with one backtracking point for the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '?' || (*pattern != '*' && *pattern == *name)) {
            ++name;
            ++pattern;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

QByteArray relativeTo(const QByteArray& prefix, const QByteArray& path)
{
    // This assumes path begins with prefix plus one separator. For example, prefix "/x/F" and path
    // "/x/F/a/b" give "a/b".
    return path.mid(prefix.size() + 1);
}

void scan(quint64* total, PathList& paths, QByteArray folder, const QByteArray& filter, bool recursive)
{
    handlePendingEvents();
    // Running the file pass on this same folder first puts a folder's files before everything from
    // its subfolders.
    if (recursive)
        scan(total, paths, folder, filter, false);
    const bool filePass = !recursive;

    folder.append(platform::separator());
    // pattern only goes into the log sentence. The filtering itself is done by matchesFilter in
    // the loop.
    const QByteArray pattern = folder + (filePass ? filter : QByteArrayLiteral("*"));

    std::vector<platform::DirEntry> entries;
    bool started = false;
    const int error = platform::listDirectory(folder, entries, started);
    // A folder that cannot be opened is skipped, and silently when it is not found. A listing that
    // breaks off part way keeps its entries and is logged after the loop.
    if (!started) {
        if (error != platform::notFoundError()) {
            const QByteArray sentence = QByteArrayLiteral("Invalid file handle for filter.") + pattern;
            writeErrorLog(logEntry("Directory: ", folder, sentence.constData(), error));
        }
        return;
    }

    for (const platform::DirEntry& entry : entries) {
        if (filePass) {
            // Links and special files are carried over by the task, never read as files.
            if (entry.type != platform::FileType::Regular || !matchesFilter(entry.name, filter))
                continue;
            const QByteArray path = folder + entry.name;
            paths.append(path);
            platform::FileStatus status;
            // The size is added only if a second lstat still sees a regular file. A file that
            // changed in between stays listed but adds nothing to total.
            if (total && platform::statusOf(path, status) == 0 && status.type == platform::FileType::Regular)
                *total += status.size;
        } else if (entry.type == platform::FileType::Directory) {
            scan(total, paths, folder + entry.name, filter, true);
        }
    }

    if (error != 0)
        writeErrorLog(logEntry("Directory: ", folder, "FindNextFile error.", error));
}

} // namespace

bool matchesFilter(const QByteArray& name, const QByteArray& filter)
{
    // On the system the filters come from, "*.*" stands for every name.
    if (filter == "*.*" || filter == "*")
        return true;
    return matchesFrom(name.constData(), filter.constData());
}

void scanFolder(quint64& total, PathList& paths, QByteArray folder, QByteArray filter, bool recursive)
{
    scan(&total, paths, std::move(folder), filter, recursive);
}

void scanFolderPaths(PathList& paths, const QByteArray& folder, const QByteArray& filter)
{
    scan(nullptr, paths, folder, filter, true);
}

void pairPathLists(const QByteArray& folder, const QByteArray& tempFolder, PathList& destinationPaths,
                   PathList& sourcePaths)
{
    PathList destinationRelative;
    destinationRelative.reserve(destinationPaths.size());
    for (const QByteArray& path : destinationPaths)
        destinationRelative.append(relativeTo(folder, path));
    PathList sourceRelative;
    sourceRelative.reserve(sourcePaths.size());
    for (const QByteArray& path : sourcePaths)
        sourceRelative.append(relativeTo(tempFolder, path));
    // When the listings agree, both lists keep their order untouched.
    if (destinationRelative == sourceRelative)
        return;

    // The tree changed between the two listings. What is really there now (the listing
    // of the temporary folder) decides; the first listing only gives the order.
    const QSet<QByteArray> present(sourceRelative.cbegin(), sourceRelative.cend());
    QSet<QByteArray> taken;
    PathList destinations;
    PathList sources;
    // taken keeps each name once. Example: destination [a, b, c] and source [a, c, d] give [a, c,
    // d]; b is logged and dropped, and d is appended after the first listing's names.
    const auto add = [&](const QByteArray& relative) {
        if (taken.contains(relative))
            return;
        taken.insert(relative);
        destinations.append(folder + platform::separator() + relative);
        sources.append(tempFolder + platform::separator() + relative);
    };
    for (const QByteArray& relative : destinationRelative) {
        if (present.contains(relative))
            add(relative);
        else
            writeErrorLog(
                logEntry("File: ", folder + platform::separator() + relative,
                         "The file disappeared while the folder was being prepared; it is skipped."));
    }
    for (const QByteArray& relative : sourceRelative)
        add(relative);
    // Both lists are rebuilt from the same relative name, so entry k of each names the same file.
    destinationPaths = destinations;
    sourcePaths = sources;
}
