#pragma once

// The one seam between the program and the operating system. Paths are the file
// system's own bytes: they never make a round trip through QString, so a name that is
// not valid UTF-8 works like any other. Every call that can fail returns the system's
// error number (0 on success), read right after the failed call.

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace platform {

enum class FileType { Missing, Regular, Directory, Symlink, Other };

struct FileStatus
{
    FileType type = FileType::Missing;
    quint64 size = 0;
    quint32 mode = 0;       // permission bits only (07777)
    quint64 device = 0;
    quint64 inode = 0;
    quint64 linkCount = 0;
    qint64 modifiedNs = 0;  // last modification, nanoseconds since the epoch
};

struct DirEntry
{
    QByteArray name;
    FileType type = FileType::Other;
};

// The error number that means "the name is taken" (the rename never replaces).
int alreadyExistsError();
int notFoundError();
int noSpaceError();
int quotaError();
int interruptedError();
// The error number the last failed system call left behind (for calls made by the
// toolkit on the program's behalf, such as asking the desktop to open a file).
int lastErrorNumber();
// Plain words for an error number, for the log and for messages.
QByteArray errorText(int error);

char separator();

// The current folder as bytes, and a path made absolute against it.
QByteArray currentDirectory();
QByteArray absolutePath(const QByteArray& path);
int processId();

// lstat: never follows a link. Missing is not an error (type Missing, returns 0).
[[nodiscard]] int statusOf(const QByteArray& path, FileStatus& status);
[[nodiscard]] int renameNoReplace(const QByteArray& from, const QByteArray& to);
// Replaces the target atomically; only for the program's own state files, never for a
// user's file.
[[nodiscard]] int renameReplacing(const QByteArray& from, const QByteArray& to);
[[nodiscard]] int removeFile(const QByteArray& path);
[[nodiscard]] int removeDirectory(const QByteArray& path);
[[nodiscard]] int makeDirectory(const QByteArray& path, quint32 mode);
[[nodiscard]] int setMode(const QByteArray& path, quint32 mode);
// Gives the owner write permission where it is missing (links are left alone).
[[nodiscard]] int makeOwnerWritable(const QByteArray& path);
// Entries of one folder without "." and "..", in the file system's order; links and
// special files are reported as such, never followed.
[[nodiscard]] int listDirectory(const QByteArray& path, std::vector<DirEntry>& entries);
[[nodiscard]] int readLink(const QByteArray& path, QByteArray& target);
[[nodiscard]] int makeSymlink(const QByteArray& target, const QByteArray& path);
// fsync of a folder, so that the names in it are on stable storage.
[[nodiscard]] int syncDirectory(const QByteArray& path);
// syncfs of the file system that holds the path.
[[nodiscard]] int syncFileSystem(const QByteArray& path);
// An exclusive advisory lock on a file (created when missing), held until released or
// until the process ends, however it ends.
[[nodiscard]] int acquireLock(const QByteArray& path, int& handle);
void releaseLock(int handle);
// Whether another holder (another process, or another handle here) has the lock.
[[nodiscard]] bool isLocked(const QByteArray& path);
// Bytes this user can still write on the volume of the path (or of its nearest
// existing parent); nothing when the query fails.
[[nodiscard]] std::optional<quint64> availableBytes(const QByteArray& path);

// An open file. Read opens only regular files and never follows a link or blocks on a
// FIFO; CreateNew never replaces an existing name and starts with owner-only access.
class File
{
public:
    enum class Mode { Read, CreateNew };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    [[nodiscard]] int open(const QByteArray& path, Mode mode);
    bool isOpen() const { return m_fd >= 0; }
    // Reads up to size bytes; fewer only at the end of the file. -1 on error.
    [[nodiscard]] qint64 read(char* data, qint64 size);
    [[nodiscard]] int writeAll(const char* data, qint64 size);
    [[nodiscard]] int status(FileStatus& status) const;
    // What the open of a file for reading found (it looks anyway, to accept regular
    // files only); saves a second look for each of many small files.
    const FileStatus& statusAtOpen() const { return m_statusAtOpen; }
    [[nodiscard]] int setMode(quint32 mode);
    [[nodiscard]] int sync();
    // Gives the kernel a hint that the whole file is read once from start to end.
    void adviseSequential();
    // fdatasync: what was written so far goes to stable storage. Safe to call from
    // another thread while writeAll runs; it leaves lastError() alone for that reason.
    [[nodiscard]] int syncData();
    [[nodiscard]] int close();
    int lastError() const { return m_lastError; }

private:
    int m_fd = -1;
    int m_lastError = 0;
    FileStatus m_statusAtOpen;
};

// Terminal helpers for the command-line companion.
bool isTerminal(int fd);
bool standardInputIsTerminal();
bool standardErrorIsTerminal();

enum class LineRead { Line, EndOfInput, Interrupted };
// Reads one line from standard input (the line feed is not kept). On a terminal, echo
// false hides what is typed. Returns Interrupted, without waiting any longer, as soon as
// an interrupt caught by installInterruptCatcher is pending.
[[nodiscard]] LineRead readInputLine(QByteArray& line, bool echo);

// Catches SIGINT and SIGTERM: the signal handler only records the signal, and the
// program picks it up from its event loop (interruptDescriptor becomes readable).
void installInterruptCatcher();
int interruptDescriptor();
// The pending signal's number, or 0 when none is pending.
int takePendingInterrupt();
int interruptSignal();
int terminateSignal();

// Folder tasks: a listing that tells a folder that cannot be opened (started false)
// from one whose reading broke off part way (started true, entries so far kept).
[[nodiscard]] int listDirectory(const QByteArray& path, std::vector<DirEntry>& entries, bool& started);
// Makes a FIFO (tests use it to check that special files are never opened).
[[nodiscard]] int makeFifo(const QByteArray& path, quint32 mode);
// Whether the error number means that a folder still holds entries.
bool isNotEmptyError(int error);

} // namespace platform
