/*
 * Builds, reads and tears down real folder trees through the platform layer's byte paths, and
 * drives a folder task on a worker thread. Each helper checks its platform calls with QCOMPARE, so
 * a failed call marks the test failed but returns only from the helper, and the calling test keeps
 * running. buildRichTree lays out a tree with these helpers. regularFiles, hasRegularFile and
 * nonRegularManifest inspect a tree after a task, and removeAll reopens every folder before
 * deleting it. runWorker sends a worker's events to an EventLog and blocks until that log has
 * counted a final event.
 */
#include "tests/folders/treefixture.h"

#include "folders/foldertree.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "worker/mythread.h"
#include "worker/progressevent.h"

#include <QTest>
#include <vector>

namespace trees {

// An empty relative path names root itself: join("/t/data", "") gives "/t/data", and
// join("/t/data", "sub/a") gives "/t/data/sub/a".
QByteArray join(const QByteArray& root, const QByteArray& relative)
{
    return relative.isEmpty() ? root : root + '/' + relative;
}

void writeBytes(const QByteArray& path, const QByteArray& content)
{
    platform::File file;
    // CreateNew expects the path not to exist yet, so building the same tree twice in one folder
    // fails here.
    QCOMPARE(file.open(path, platform::File::Mode::CreateNew), 0);
    QCOMPARE(file.writeAll(content.constData(), content.size()), 0);
    // Explicit bits make file modes the same on every run, so manifests taken before and after a
    // task can be compared.
    QCOMPARE(file.setMode(0644), 0);
    QCOMPARE(file.close(), 0);
}

QByteArray readBytes(const QByteArray& path)
{
    platform::File file;
    if (file.open(path, platform::File::Mode::Read) != 0)
        return QByteArrayLiteral("<missing>");
    platform::FileStatus status;
    if (file.status(status) != 0)
        return QByteArrayLiteral("<unreadable>");
    // The buffer is sized from the status taken through the open file. A read that returns fewer
    // bytes yields the marker instead of a truncated content.
    QByteArray content(static_cast<qsizetype>(status.size), Qt::Uninitialized);
    if (file.read(content.data(), content.size()) != content.size())
        return QByteArrayLiteral("<unreadable>");
    return content;
}

void makeFolder(const QByteArray& path, quint32 mode)
{
    // The folder is created private first, and setMode then gives it exactly the requested bits,
    // whatever makeDirectory applied.
    QCOMPARE(platform::makeDirectory(path, 0700), 0);
    QCOMPARE(platform::setMode(path, mode), 0);
}

void makeLink(const QByteArray& target, const QByteArray& path)
{
    QCOMPARE(platform::makeSymlink(target, path), 0);
}

void makeFifo(const QByteArray& path)
{
    QCOMPARE(platform::makeFifo(path, 0644), 0);
}

namespace {
// Best effort: every result is ignored, so one entry that cannot be changed does not stop the
// walk. Each folder gets owner read, write and search before its entries are listed, which lets
// the walk descend into and remove entries from folders such as a 0555 one.
void openUp(const QByteArray& root)
{
    (void)platform::makeOwnerWritable(root);
    platform::FileStatus status;
    if (platform::statusOf(root, status) != 0 || status.type != platform::FileType::Directory)
        return;
    (void)platform::setMode(root, status.mode | 0700);
    std::vector<platform::DirEntry> entries;
    (void)platform::listDirectory(root, entries);
    for (const platform::DirEntry& entry : entries) {
        if (entry.type == platform::FileType::Directory)
            openUp(root + '/' + entry.name);
    }
}
} // namespace

void removeAll(const QByteArray& root)
{
    openUp(root);
    QVERIFY(removeFolderTree(root));
}

// The outside folder is built first so the absolute links outlink and sub/outdir point at entries
// that exist.
void buildRichTree(const QByteArray& root, const QByteArray& outside)
{
    makeFolder(outside);
    writeBytes(outside + "/sentinel", "must stay untouched");
    makeFolder(outside + "/folder");
    writeBytes(outside + "/folder/inside", "also untouched");

    makeFolder(root);
    writeBytes(root + "/plain.txt", fixtures::randomBytes(3000, 1));
    writeBytes(root + "/.hidden", fixtures::randomBytes(50, 2));
    writeBytes(root + "/noext", QByteArray());
    writeBytes(root + "/name with spaces.doc", fixtures::randomBytes(99, 3));
    writeBytes(root + "/\xff\xfe not utf-8 \xc3", fixtures::randomBytes(1234, 4));
    makeFolder(root + "/empty");
    makeFolder(root + "/empty/nested empty");
    makeFolder(root + "/.dotfolder");
    makeFolder(root + "/.dotfolder/inner");
    writeBytes(root + "/.dotfolder/inner/deep.bin", fixtures::randomBytes(100000, 5));
    makeFolder(root + "/sub");
    writeBytes(root + "/sub/a", fixtures::randomBytes(1, 6));
    writeBytes(root + "/sub/b", fixtures::randomBytes(70000, 7));
    makeFolder(root + "/sub/\xe9t\xe9");
    writeBytes(root + "/sub/\xe9t\xe9/f\xf6", fixtures::randomBytes(10, 8));
    // The file is made first and then narrowed to 0600.
    makeFolder(root + "/private", 0700);
    writeBytes(root + "/private/secret", fixtures::randomBytes(500, 9));
    QCOMPARE(platform::setMode(root + "/private/secret", 0600), 0);
    makeFolder(root + "/readonly", 0755);
    writeBytes(root + "/readonly/r.txt", fixtures::randomBytes(4000, 10));
    QCOMPARE(platform::setMode(root + "/readonly/r.txt", 0444), 0);
    // The folder is made read-only last, because after that no entry can be created in it.
    QCOMPARE(platform::setMode(root + "/readonly", 0555), 0);

    // Relative targets resolve against the link's own folder: inlink reaches root/plain.txt, and
    // dangling has no target.
    makeLink("plain.txt", root + "/inlink");
    makeLink("sub", root + "/dirlink");
    makeLink("nowhere", root + "/dangling");
    makeLink(outside + "/sentinel", root + "/outlink");
    makeLink(outside + "/folder", root + "/sub/outdir");
    makeFifo(root + "/sub/pipe");
}

namespace {
// Keys are paths relative to root, with '/' between parts. Only entries listed as regular files
// are read and only folders are descended into; every other entry type is skipped. A folder that
// cannot be listed adds nothing.
void collectFiles(const QByteArray& root, const QByteArray& relative, QHash<QByteArray, QByteArray>& files)
{
    std::vector<platform::DirEntry> entries;
    if (platform::listDirectory(join(root, relative), entries) != 0)
        return;
    for (const platform::DirEntry& entry : entries) {
        const QByteArray child = relative.isEmpty() ? entry.name : relative + '/' + entry.name;
        if (entry.type == platform::FileType::Regular)
            files.insert(child, readBytes(join(root, child)));
        else if (entry.type == platform::FileType::Directory)
            collectFiles(root, child, files);
    }
}
} // namespace

QHash<QByteArray, QByteArray> regularFiles(const QByteArray& root)
{
    QHash<QByteArray, QByteArray> files;
    collectFiles(root, QByteArray(), files);
    return files;
}

// Depth-first search that stops at the first regular file it finds. A folder that cannot be listed
// counts as holding none.
bool hasRegularFile(const QByteArray& root)
{
    std::vector<platform::DirEntry> entries;
    if (platform::listDirectory(root, entries) != 0)
        return false;
    for (const platform::DirEntry& entry : entries) {
        if (entry.type == platform::FileType::Regular)
            return true;
        if (entry.type == platform::FileType::Directory && hasRegularFile(root + '/' + entry.name))
            return true;
    }
    return false;
}

QStringList nonRegularManifest(const QByteArray& root)
{
    // A manifest line is "path type mode ..."; the path has no blank (percent-encoded).
    const QString regular = QString::number(static_cast<int>(platform::FileType::Regular));
    QStringList lines;
    for (const QString& line : fixtures::manifest(root)) {
        // Field 1 is the type written as the decimal value of platform::FileType, so only lines
        // whose type is Regular are dropped.
        if (line.section(QLatin1Char(' '), 1, 1) != regular)
            lines.append(line);
    }
    return lines;
}

void EventLog::customEvent(QEvent* event)
{
    // Other events are ignored. Each TransactionStartEvent counts as exactly one kind: a file-name
    // announcement takes priority, then a final event, and anything else is a step.
    if (event->type() != TransactionStartEvent::EventType)
        return;
    const auto* progress = static_cast<TransactionStartEvent*>(event);
    if (progress->isFileName)
        announcements.append(progress->fileName);
    else if (progress->isFinal) {
        ++finals;
        // Only the last final event's flag is kept.
        closeOnFinal = progress->closeOnFinal;
    } else
        ++steps;
}

void runWorker(MyThread& worker, const FolderTask& task, qint32 numericKey, bool backup, EventLog& events,
               Prompter& prompter)
{
    // Every field is reset before start, including paused and jobResult, so a worker reused from
    // an earlier run begins fresh.
    worker.taskKind = task.taskKind;
    worker.numericKey = numericKey;
    worker.backup = backup;
    worker.totalSize = task.totalSize;
    worker.paused = false;
    worker.jobResult = 0;
    worker.setPathLists(task.destinationPaths, task.sourcePaths);
    worker.setReceiver(&events);
    worker.setPrompter(&prompter);
    worker.start();
    // qWaitFor keeps this thread's event loop running, so the events posted to the log are
    // delivered while it waits, for up to 60 seconds.
    QVERIFY(QTest::qWaitFor([&] { return events.finals > 0; }, 60000));
    // The thread is stopped only after the final event, and wait then confirms that it has
    // finished.
    worker.quit();
    QVERIFY(worker.wait(60000));
}

} // namespace trees
