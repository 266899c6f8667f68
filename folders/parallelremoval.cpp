#include "folders/parallelremoval.h"

#include "folders/foldermodes.h"
#include "platform/platform.h"
#include "worker/errorlog.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// Enough unlinks in flight to cover the device's discard latency; more only adds threads
// that wait on the same journal.
constexpr int kRemovalLanes = 16;

// A file outcome that is no error number: the result is not a regular file, so the
// source stays.
constexpr int kResultMissing = -1;

struct Entry
{
    enum class Kind { Kept, File, Folder };
    Kind kind = Kind::Kept;
    qsizetype index = 0; // into the files or the folders of the plan
    QByteArray path; // what stays (Kept only)
};

struct FolderNode
{
    QByteArray path;
    int depth = 0;
    int listError = 0;
    int removeError = 0;
    std::vector<Entry> entries; // in listing order
};

struct FileJob
{
    QByteArray source;
    QByteArray result;
    int outcome = 0; // 0: removed; an error number; or kResultMissing
};

struct Plan
{
    QByteArray tempFolder;
    QByteArray folder;
    std::vector<FolderNode> folders; // the temporary folder first, parents before children
    std::vector<FileJob> files;
};

qsizetype walk(Plan& plan, CarriedOver& carried, const QByteArray& relative, int depth)
{
    const qsizetype index = static_cast<qsizetype>(plan.folders.size());
    FolderNode node;
    node.path = joinPath(plan.tempFolder, relative);
    node.depth = depth;
    std::vector<platform::DirEntry> listing;
    node.listError = platform::listDirectory(node.path, listing);
    plan.folders.push_back(std::move(node));
    if (plan.folders[static_cast<size_t>(index)].listError != 0)
        return index;

    std::vector<Entry> entries;
    entries.reserve(listing.size());
    for (const platform::DirEntry& item : listing) {
        const QByteArray childRelative
            = relative.isEmpty() ? item.name : relative + platform::separator() + item.name;
        const auto found = carried.find(childRelative);
        if (found != carried.end())
            found->listed = true;
        Entry entry;
        if (item.type == platform::FileType::Directory) {
            entry.kind = Entry::Kind::Folder;
            entry.index = walk(plan, carried, childRelative, depth + 1);
        } else if (item.type == platform::FileType::Regular && found != carried.end()) {
            entry.kind = Entry::Kind::File;
            entry.index = static_cast<qsizetype>(plan.files.size());
            plan.files.push_back(
                { joinPath(plan.tempFolder, childRelative), joinPath(plan.folder, childRelative), 0 });
        } else {
            entry.path = joinPath(plan.tempFolder, childRelative);
        }
        entries.push_back(std::move(entry));
    }
    plan.folders[static_cast<size_t>(index)].entries = std::move(entries);
    return index;
}

bool isRegularFile(const QByteArray& path)
{
    platform::FileStatus status;
    return platform::statusOf(path, status) == 0 && status.type == platform::FileType::Regular;
}

// Each folder goes once its files and the folders below it are gone: deepest first,
// the folders of one depth side by side (on a discarding file system a folder's freed
// block waits like a file's).
void removeFolders(Plan& plan)
{
    std::vector<qsizetype> order;
    for (size_t k = 0; k < plan.folders.size(); ++k) {
        if (plan.folders[k].listError == 0)
            order.push_back(static_cast<qsizetype>(k));
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return plan.folders[static_cast<size_t>(a)].depth > plan.folders[static_cast<size_t>(b)].depth;
    });
    for (auto first = order.begin(); first != order.end();) {
        const int depth = plan.folders[static_cast<size_t>(*first)].depth;
        const auto last = std::find_if(first, order.end(), [&](qsizetype k) {
            return plan.folders[static_cast<size_t>(k)].depth != depth;
        });
        runSideBySide(last - first, kRemovalLanes, [&](qsizetype k) {
            FolderNode& node = plan.folders[static_cast<size_t>(first[k])];
            node.removeError = platform::removeDirectory(node.path);
        });
        first = last;
    }
}

// Goes through the plan in the order of the walk, as a serial removal would have met
// each outcome, so the log and the list of what stays read the same.
void report(const Plan& plan, qsizetype index, PathList& kept)
{
    const FolderNode& node = plan.folders[static_cast<size_t>(index)];
    if (node.listError != 0) {
        writeErrorLog(logEntry("Directory: ", node.path, "Unable to list folder.", node.listError));
        kept.append(node.path);
        return;
    }
    for (const Entry& entry : node.entries) {
        switch (entry.kind) {
        case Entry::Kind::Folder:
            report(plan, entry.index, kept);
            break;
        case Entry::Kind::File: {
            const FileJob& file = plan.files[static_cast<size_t>(entry.index)];
            if (file.outcome == 0)
                break;
            if (file.outcome != kResultMissing)
                writeErrorLog(logEntry("File: ", file.source, "Unable to remove file.", file.outcome));
            kept.append(file.source);
            break;
        }
        case Entry::Kind::Kept:
            kept.append(entry.path);
            break;
        }
    }
    if (node.removeError != 0 && !platform::isNotEmptyError(node.removeError)) {
        writeErrorLog(logEntry("Folder: ", node.path, "Unable to remove folder.", node.removeError));
        kept.append(node.path);
    }
}

} // namespace

PathList removeCarriedOver(const QByteArray& tempFolder, const QByteArray& folder, CarriedOver& carried)
{
    Plan plan { tempFolder, folder, {}, {} };
    (void)walk(plan, carried, QByteArray(), 0);

    runSideBySide(static_cast<qsizetype>(plan.files.size()), kRemovalLanes, [&](qsizetype k) {
        FileJob& file = plan.files[static_cast<size_t>(k)];
        file.outcome = isRegularFile(file.result) ? platform::removeFile(file.source) : kResultMissing;
    });
    removeFolders(plan);

    PathList kept;
    report(plan, 0, kept);
    return kept;
}

void runSideBySide(qsizetype count, int lanes, const std::function<void(qsizetype)>& work)
{
    std::atomic<qsizetype> next { 0 };
    const auto drain = [&] {
        for (qsizetype k = next.fetch_add(1, std::memory_order_relaxed); k < count;
             k = next.fetch_add(1, std::memory_order_relaxed))
            work(k);
    };
    const qsizetype helpers = std::min<qsizetype>(lanes, count) - 1;
    std::vector<std::unique_ptr<QThread>> threads;
    for (qsizetype k = 0; k < helpers; ++k) {
        threads.emplace_back(QThread::create(drain));
        threads.back()->start();
    }
    drain();
    for (const std::unique_ptr<QThread>& thread : threads)
        thread->wait();
}
