/*
 * Keeps one small text file per task in the journal folder, plus a lock on a matching lock file
 * held from begin until finish. begin records the entry and takes the lock, recordOutput and
 * markResultDurable rewrite the entry as the task moves on, and finish deletes it and releases the
 * lock. A later run treats entries whose lock is not held as interrupted and removes them with
 * clear once recovery is done. Each write goes through a scratch file that is synced, renamed over
 * the entry and followed by a folder sync. One mutex, shared by every TaskJournal object,
 * serializes the running-task updates.
 */
#include "worker/taskjournal.h"

#include "platform/platform.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>

namespace {

const QByteArray kMagic = QByteArrayLiteral("xr4-journal 1");
const QByteArray kSuffix = QByteArrayLiteral(".journal");

// Paths are hex-encoded, so any byte they contain, newlines and '=' included, survives the
// one-key-per-line format.
QByteArray serialize(const JournalEntry& entry)
{
    QByteArray text = kMagic + '\n';
    text += "kind=" + QByteArray::number(entry.taskKind) + '\n';
    text += "selected=" + entry.selectedPath.toHex() + '\n';
    text += "temp=" + entry.tempPath.toHex() + '\n';
    text += "backup=" + QByteArray(entry.backup ? "1" : "0") + '\n';
    text += "stage=" + QByteArray(entry.stage == JournalEntry::Stage::Prepared ? "prepared" : "result-durable") + '\n';
    text += "device=" + QByteArray::number(entry.device) + '\n';
    text += "inode=" + QByteArray::number(entry.inode) + '\n';
    text += "size=" + QByteArray::number(entry.size) + '\n';
    text += "modified=" + QByteArray::number(entry.modifiedNs) + '\n';
    text += "output-inode=" + QByteArray::number(entry.outputInode) + '\n';
    text += "end\n";
    return text;
}

std::optional<JournalEntry> parse(const QByteArray& id, const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    // A file must start with the magic line and contain an end line, so a file cut short is
    // rejected. Unknown keys are skipped, and missing keys keep their defaults.
    if (lines.value(0) != kMagic || !lines.contains("end"))
        return std::nullopt;
    JournalEntry entry;
    entry.id = id;
    for (const QByteArray& line : lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "kind")
            entry.taskKind = value.toInt();
        else if (key == "selected")
            entry.selectedPath = QByteArray::fromHex(value);
        else if (key == "temp")
            entry.tempPath = QByteArray::fromHex(value);
        else if (key == "backup")
            entry.backup = value == "1";
        else if (key == "stage")
            entry.stage = value == "prepared" ? JournalEntry::Stage::Prepared : JournalEntry::Stage::ResultDurable;
        else if (key == "device")
            entry.device = value.toULongLong();
        else if (key == "inode")
            entry.inode = value.toULongLong();
        else if (key == "size")
            entry.size = value.toULongLong();
        else if (key == "modified")
            entry.modifiedNs = value.toLongLong();
        else if (key == "output-inode")
            entry.outputInode = value.toULongLong();
    }
    // A kind outside 1 to 4 or an empty path rejects the entry, so recovery never acts on it.
    if (entry.taskKind < 1 || entry.taskKind > 4 || entry.selectedPath.isEmpty() || entry.tempPath.isEmpty())
        return std::nullopt;
    return entry;
}

} // namespace

QByteArray TaskJournal::defaultFolder()
{
    const QByteArray fromEnvironment = qgetenv("XR4_JOURNAL_DIR");
    // A non-empty environment value overrides the application-data folder.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)) + "/journal";
}

TaskJournal& TaskJournal::instance()
{
    // Function-local static, built on first call with the default folder.
    static TaskJournal journal(defaultFolder());
    return journal;
}

TaskJournal::TaskJournal(QByteArray folder)
    : m_folder(std::move(folder))
{
}

TaskJournal::~TaskJournal()
{
    // Releases the locks without deleting the entries, so their tasks show as interrupted
    // afterwards.
    for (const Running& task : m_running)
        platform::releaseLock(task.lock);
}

void TaskJournal::setFolder(QByteArray folder)
{
    m_folder = std::move(folder);
}

bool TaskJournal::write(const JournalEntry& entry)
{
    if (!QDir().mkpath(QFile::decodeName(m_folder)))
        return false;
    const QByteArray target = m_folder + '/' + entry.id;
    const QByteArray scratch = target + ".new";
    (void)platform::removeFile(scratch);
    platform::File file;
    if (file.open(scratch, platform::File::Mode::CreateNew) != 0)
        return false;
    const QByteArray text = serialize(entry);
    if (file.writeAll(text.constData(), text.size()) != 0 || file.sync() != 0 || file.close() != 0) {
        (void)file.close();
        (void)platform::removeFile(scratch);
        return false;
    }
    if (platform::renameReplacing(scratch, target) != 0) {
        (void)platform::removeFile(scratch);
        return false;
    }
    // True only once the folder sync has also succeeded, which makes the rename durable.
    return platform::syncDirectory(m_folder) == 0;
}

namespace {
QMutex& journalMutex()
{
    // A single mutex guards m_running and the entry rewrites across all TaskJournal objects.
    static QMutex mutex;
    return mutex;
}

QByteArray lockPath(const QByteArray& folder, const QByteArray& id)
{
    return folder + '/' + id + ".lock";
}
} // namespace

TaskJournal::Running* TaskJournal::running(const QByteArray& tempPath)
{
    // Compared as an absolute path, the form begin stores. Callers hold journalMutex.
    const QByteArray wanted = platform::absolutePath(tempPath);
    for (Running& task : m_running) {
        if (task.entry.tempPath == wanted)
            return &task;
    }
    return nullptr;
}

bool TaskJournal::begin(qint32 taskKind, const QByteArray& selectedPath, const QByteArray& tempPath, bool backup,
                        const platform::FileStatus& original)
{
    QMutexLocker lock(&journalMutex());
    static std::atomic<int> counter { 0 };
    Running task;
    task.entry.taskKind = taskKind;
    task.entry.selectedPath = platform::absolutePath(selectedPath);
    task.entry.tempPath = platform::absolutePath(tempPath);
    task.entry.backup = backup;
    task.entry.device = original.device;
    task.entry.inode = original.inode;
    task.entry.size = original.type == platform::FileType::Regular ? original.size : 0;
    task.entry.modifiedNs = original.modifiedNs;
    // Process id, millisecond time and a counter make the id unique. The counter separates two
    // tasks begun in the same millisecond by one process.
    task.entry.id = "task-" + QByteArray::number(platform::processId()) + '-'
        + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '-' + QByteArray::number(counter++) + kSuffix;
    if (!QDir().mkpath(QFile::decodeName(m_folder)))
        return false;
    // The lock is taken before the entry is written, so other processes never see the entry
    // without a held lock and never take it as interrupted.
    if (platform::acquireLock(lockPath(m_folder, task.entry.id), task.lock) != 0)
        return false;
    if (!write(task.entry)) {
        // On a failed write the lock is released and its file removed, leaving no trace of the
        // task.
        platform::releaseLock(task.lock);
        (void)platform::removeFile(lockPath(m_folder, task.entry.id));
        return false;
    }
    m_running.append(task);
    return true;
}

void TaskJournal::markResultDurable(const QByteArray& tempPath, bool backup)
{
    QMutexLocker lock(&journalMutex());
    // When no running task has this path, nothing happens, and a failed rewrite is ignored.
    if (Running* task = running(tempPath)) {
        task->entry.stage = JournalEntry::Stage::ResultDurable;
        task->entry.backup = backup;
        (void)write(task->entry);
    }
}

void TaskJournal::recordOutput(const QByteArray& tempPath, quint64 outputInode)
{
    QMutexLocker lock(&journalMutex());
    if (Running* task = running(tempPath)) {
        task->entry.outputInode = outputInode;
        (void)write(task->entry);
    }
}

void TaskJournal::finish(const QByteArray& tempPath)
{
    QMutexLocker lock(&journalMutex());
    Running* task = running(tempPath);
    if (!task)
        return;
    // Copied because removeIf invalidates the pointer.
    const Running done = *task;
    m_running.removeIf([&](const Running& other) { return other.entry.id == done.entry.id; });
    (void)platform::removeFile(m_folder + '/' + done.entry.id);
    (void)platform::syncDirectory(m_folder);
    (void)platform::removeFile(lockPath(m_folder, done.entry.id));
    platform::releaseLock(done.lock);
}

bool TaskJournal::clear(const JournalEntry& entry)
{
    // An empty id names no file, so there is nothing to remove.
    if (entry.id.isEmpty())
        return true;
    const int error = platform::removeFile(m_folder + '/' + entry.id);
    if (error != 0 && error != platform::notFoundError())
        return false;
    (void)platform::removeFile(lockPath(m_folder, entry.id));
    return platform::syncDirectory(m_folder) == 0;
}

QList<JournalEntry> TaskJournal::allEntries() const
{
    QList<JournalEntry> found;
    std::vector<platform::DirEntry> names;
    if (platform::listDirectory(m_folder, names) != 0)
        return found;
    for (const platform::DirEntry& name : names) {
        // Scratch (.new) and lock (.lock) files do not end in the suffix, so only entry files are
        // read. Unreadable or unparsable ones are skipped.
        if (name.type != platform::FileType::Regular || !name.name.endsWith(kSuffix))
            continue;
        QFile file(QFile::decodeName(m_folder + '/' + name.name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto entry = parse(name.name, file.readAll()))
            found.append(*entry);
    }
    // Sorted by id, so entries come back in a stable order.
    std::sort(found.begin(), found.end(), [](const JournalEntry& a, const JournalEntry& b) { return a.id < b.id; });
    return found;
}

QList<JournalEntry> TaskJournal::interruptedEntries() const
{
    QList<JournalEntry> found = allEntries();
    found.removeIf([&](const JournalEntry& entry) { return platform::isLocked(lockPath(m_folder, entry.id)); });
    return found;
}

std::optional<JournalEntry> TaskJournal::findInterrupted(const QByteArray& tempPath) const
{
    // Made absolute to match the stored form, so a relative path finds its entry too.
    const QByteArray wanted = platform::absolutePath(tempPath);
    for (const JournalEntry& entry : interruptedEntries()) {
        if (entry.tempPath == wanted)
            return entry;
    }
    return std::nullopt;
}
