#pragma once

// A durable record of every task that has moved a user's file or folder aside, so that
// an interrupted task (a crash, a kill, a power cut) can be finished or rolled back
// later. Each task is one small file in the journal folder, written to a scratch name,
// flushed and renamed into place, so that an entry is either there whole or not at all.

#include <QByteArray>
#include <QList>
#include <QMutex>

#include "platform/platform.h"

#include <optional>

struct JournalEntry
{
    enum class Stage { Prepared, ResultDurable };

    QByteArray id;           // the entry's file name in the journal folder
    qint32 taskKind = 0;
    QByteArray selectedPath; // absolute
    QByteArray tempPath;     // absolute
    bool backup = false;
    Stage stage = Stage::Prepared;
    // Identity of the moved-aside original, so that recovery never acts on a path whose
    // content the user has replaced since.
    quint64 device = 0;
    quint64 inode = 0;
    quint64 size = 0;
    qint64 modifiedNs = 0;
    // Identity of a file task's output once the job has created it (0: not yet).
    quint64 outputInode = 0;
};

class TaskJournal
{
public:
    // The user's application-data folder (XR4_JOURNAL_DIR names another).
    static QByteArray defaultFolder();
    // The journal the program uses; tests point it elsewhere with setFolder.
    static TaskJournal& instance();

    explicit TaskJournal(QByteArray folder);
    // Tasks still running in this journal count as interrupted from then on.
    ~TaskJournal();
    TaskJournal(const TaskJournal&) = delete;
    TaskJournal& operator=(const TaskJournal&) = delete;
    void setFolder(QByteArray folder);
    const QByteArray& folder() const { return m_folder; }

    // The running task's side, keyed by the task's temporary path (unique while it
    // runs). begin writes the entry durably before anything is moved and holds a lock
    // that tells other processes the task is alive; false: nothing could be recorded and
    // the task must not move anything.
    [[nodiscard]] bool begin(qint32 taskKind, const QByteArray& selectedPath, const QByteArray& tempPath, bool backup,
                             const platform::FileStatus& original);
    // A file task's job has created its output: recovery may delete that file, and only
    // that file, under the selected name.
    void recordOutput(const QByteArray& tempPath, quint64 outputInode);
    // The result is on stable storage: from now on recovery finishes the task.
    void markResultDurable(const QByteArray& tempPath, bool backup);
    // The task completed or was put back: the entry goes.
    void finish(const QByteArray& tempPath);

    // Entries of tasks that are not running any more (their process ended without
    // finishing them).
    QList<JournalEntry> interruptedEntries() const;
    std::optional<JournalEntry> findInterrupted(const QByteArray& tempPath) const;
    // Removes an entry once recovery has dealt with it.
    [[nodiscard]] bool clear(const JournalEntry& entry);

private:
    struct Running
    {
        JournalEntry entry;
        int lock = -1;
    };
    [[nodiscard]] bool write(const JournalEntry& entry);
    Running* running(const QByteArray& tempPath);
    QList<JournalEntry> allEntries() const;

    QByteArray m_folder;
    QList<Running> m_running;
};
