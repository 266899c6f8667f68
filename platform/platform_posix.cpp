/*
 * Wraps POSIX calls for file status, renames, directory listing, syncing, advisory locks, terminal
 * line input and signal catching, and provides a File handle. Most functions return 0 or an errno
 * value instead of a flag. statusOf is an exception: it treats a missing path as success with an
 * empty status. Signals reach the program through a self-pipe: installInterruptCatcher creates the
 * pipe and installs onSignal, which writes each signal number as one byte, and readInputLine,
 * interruptPending and takePendingInterrupt poll or drain that byte. File keeps one descriptor and
 * its last error; open must succeed before the other methods, and close clears the descriptor so
 * the destructor never closes it twice.
 */
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// Supplies the flag value where the C library headers lack it, so renameat2 can still be called
// through syscall.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform {

namespace {

// Sockets, FIFOs and devices all map to Other.
FileType typeOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileType::Regular;
    if (S_ISDIR(mode))
        return FileType::Directory;
    if (S_ISLNK(mode))
        return FileType::Symlink;
    return FileType::Other;
}

// The mode keeps only the permission, setuid, setgid and sticky bits, dropping the type bits; the
// type goes into status.type instead. The modification time becomes one nanosecond count, e.g.
// tv_sec 2 and tv_nsec 500 give 2000000500.
void fillStatus(const struct stat& st, FileStatus& status)
{
    status.type = typeOfMode(st.st_mode);
    status.size = static_cast<quint64>(st.st_size);
    status.mode = static_cast<quint32>(st.st_mode & 07777);
    status.device = static_cast<quint64>(st.st_dev);
    status.inode = static_cast<quint64>(st.st_ino);
    status.linkCount = static_cast<quint64>(st.st_nlink);
    status.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int renameWithFlags(const char* from, const char* to)
{
    // Both names resolve against the current directory; with RENAME_NOREPLACE the kernel fails
    // with EEXIST instead of replacing an existing target. Like the C call, this returns -1 and
    // sets errno on failure.
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

// Cuts the path at its last '/' until lstat finds something, e.g. missing "/a/b/c" with existing
// "/a" tries "/a/b" and then "/a". A missing "/x" is cut to "/", and a relative name with no slash
// left, or an empty path, gives ".".
QByteArray nearestExistingParent(QByteArray path)
{
    struct stat st {};
    while (!path.isEmpty() && ::lstat(path.constData(), &st) != 0) {
        const qsizetype cut = path.lastIndexOf('/');
        if (cut < 0)
            return QByteArrayLiteral(".");
        path.truncate(cut == 0 ? 1 : cut);
    }
    return path.isEmpty() ? QByteArrayLiteral(".") : path;
}

} // namespace

// These let callers compare returned codes without including errno.h themselves.
int alreadyExistsError() { return EEXIST; }
int notFoundError() { return ENOENT; }
int noSpaceError() { return ENOSPC; }
int quotaError() { return EDQUOT; }
int interruptedError() { return EINTR; }
int lastErrorNumber() { return errno; }
char separator() { return '/'; }

QByteArray errorText(int error)
{
    return QByteArray(std::strerror(error));
}

// lstat reports a symlink itself, not its target. A missing path, or one running through a
// non-directory, returns 0 with the status left default-constructed, so callers tell absence from
// presence by the status fields, not by the return value.
int statusOf(const QByteArray& path, FileStatus& status)
{
    status = FileStatus {};
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        const int error = errno;
        return (error == ENOENT || error == ENOTDIR) ? 0 : error;
    }
    fillStatus(st, status);
    return 0;
}

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (renameWithFlags(from.constData(), to.constData()) == 0)
        return 0;
    const int error = errno;
    // Only the codes for an unsupported flag or system call fall back; EEXIST and every other
    // error go straight to the caller.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return error;
    // The file system refuses the flag: a file can still move without replacing
    // anything through a second link; a folder cannot.
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return error;
    // link fails with EEXIST when the target name exists, which keeps the no-replace rule without
    // renameat2.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    // If the source name cannot be removed, the new link is undone so the file keeps only its
    // original name.
    if (::unlink(from.constData()) != 0) {
        const int unlinkError = errno;
        (void)::unlink(to.constData());
        return unlinkError;
    }
    return 0;
}

// Replaces an existing target in one step.
int renameReplacing(const QByteArray& from, const QByteArray& to)
{
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Starts with 4096 bytes and doubles on ERANGE; any other failure yields ".". Building the result
// from constData stops at the terminating NUL, trimming the unused buffer.
QByteArray currentDirectory()
{
    QByteArray buffer(4096, Qt::Uninitialized);
    while (::getcwd(buffer.data(), static_cast<size_t>(buffer.size())) == nullptr) {
        if (errno != ERANGE)
            return QByteArrayLiteral(".");
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.constData());
}

// Only leading "./" pieces are removed; other segments stay as written. With the current directory
// "/home/u", "./a" gives "/home/u/a" and "." gives "/home/u"; with "/" as the current directory,
// "." stays "/".
QByteArray absolutePath(const QByteArray& path)
{
    if (path.startsWith('/'))
        return path;
    QByteArray base = currentDirectory();
    if (!base.endsWith('/'))
        base += '/';
    QByteArray relative = path;
    while (relative.startsWith("./"))
        relative.remove(0, 2);
    return relative == "." ? base.chopped(base.size() > 1 ? 1 : 0) : base + relative;
}

int processId()
{
    return static_cast<int>(::getpid());
}

int removeFile(const QByteArray& path)
{
    return ::unlink(path.constData()) == 0 ? 0 : errno;
}

int removeDirectory(const QByteArray& path)
{
    return ::rmdir(path.constData()) == 0 ? 0 : errno;
}

int makeDirectory(const QByteArray& path, quint32 mode)
{
    return ::mkdir(path.constData(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

// With flag 0, fchmodat follows a symlink and changes its target.
int setMode(const QByteArray& path, quint32 mode)
{
    return ::fchmodat(AT_FDCWD, path.constData(), static_cast<mode_t>(mode & 07777), 0) == 0 ? 0 : errno;
}

// Symlinks are left alone because a mode change would follow them to their target. An entry whose
// owner can already write returns 0 without a call; otherwise only S_IWUSR is added to the
// existing bits.
int makeOwnerWritable(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno;
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR))
        return 0;
    return setMode(path, static_cast<quint32>((st.st_mode & 07777) | S_IWUSR));
}

// O_NOFOLLOW makes a symlink path fail instead of listing its target. "." and ".." are skipped,
// and entries arrive in readdir order. On a readdir error, the entries collected so far stay in
// the vector and the error is returned.
int listDirectory(const QByteArray& path, std::vector<DirEntry>& entries)
{
    entries.clear();
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Once fdopendir succeeds, closedir closes the descriptor, so fd is closed by hand only on
    // this failure.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on error; only a changed errno tells them
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        DirEntry item;
        item.name = QByteArray(entry->d_name);
        switch (entry->d_type) {
        case DT_REG: item.type = FileType::Regular; break;
        case DT_DIR: item.type = FileType::Directory; break;
        case DT_LNK: item.type = FileType::Symlink; break;
        // Some file systems give no type, so the entry is looked up relative to the open directory
        // without following symlinks.
        case DT_UNKNOWN: {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                item.type = typeOfMode(st.st_mode);
            else
                item.type = FileType::Other;
            break;
        }
        default: item.type = FileType::Other; break;
        }
        entries.push_back(std::move(item));
    }
    ::closedir(dir);
    return error;
}

int readLink(const QByteArray& path, QByteArray& target)
{
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(path.constData(), buffer.data(), static_cast<size_t>(buffer.size()));
    if (length < 0)
        return errno;
    // readlink adds no terminating NUL, so exactly length bytes are taken.
    target = buffer.left(length);
    return 0;
}

int makeSymlink(const QByteArray& target, const QByteArray& path)
{
    return ::symlink(target.constData(), path.constData()) == 0 ? 0 : errno;
}

// fsync on a directory makes entries created, renamed or removed in it durable.
int syncDirectory(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// syncfs flushes the whole file system that holds the nearest existing ancestor, so the path
// itself need not exist yet.
int syncFileSystem(const QByteArray& path)
{
    const int fd = ::open(nearestExistingParent(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    const int error = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Creates the lock file with mode 0600 if it is missing. The non-blocking exclusive flock fails
// with EWOULDBLOCK while another open description holds the lock. The lock lasts as long as the
// returned descriptor, which must go to releaseLock.
int acquireLock(const QByteArray& path, int& handle)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

// Closing the descriptor drops its flock lock.
void releaseLock(int handle)
{
    if (handle >= 0)
        ::close(handle);
}

// Probes by taking the lock itself; if that succeeds, closing the descriptor releases it at once.
// A file that cannot be opened counts as unlocked.
bool isLocked(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// f_bavail counts blocks open to unprivileged users and f_frsize is the block unit, e.g. 1000
// blocks of 4096 bytes give 4096000.
std::optional<quint64> availableBytes(const QByteArray& path)
{
    struct statvfs vfs {};
    if (::statvfs(nearestExistingParent(path).constData(), &vfs) != 0)
        return std::nullopt;
    return static_cast<quint64>(vfs.f_bavail) * static_cast<quint64>(vfs.f_frsize);
}

File::~File()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// A second open on an open File returns EBUSY and leaves the existing descriptor in place; every
// path also stores its result in m_lastError.
int File::open(const QByteArray& path, Mode mode)
{
    if (m_fd >= 0)
        return m_lastError = EBUSY;
    if (mode == Mode::Read) {
        // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are kept.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return m_lastError = errno;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // If fstat failed, st is still zeroed, so this gives EINVAL; FIFOs and devices also
            // get EINVAL.
            const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            return m_lastError = error;
        }
        // O_NONBLOCK means nothing for a regular file, so it can stay set.
        fillStatus(st, m_statusAtOpen);
        m_fd = fd;
        return m_lastError = 0;
    }
    // Write mode never truncates: O_EXCL makes an existing name fail with EEXIST, and the new file
    // gets mode 0600. m_statusAtOpen is filled only in read mode.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return m_lastError = errno;
    m_fd = fd;
    return m_lastError = 0;
}

// Loops until size bytes arrive or the end of the file is reached, so a short count means end of
// file. EINTR is retried. On an error it returns -1, and bytes already copied are not reported.
qint64 File::read(char* data, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const ssize_t got = ::read(m_fd, data + total, static_cast<size_t>(size - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            return -1;
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// A zero-byte write is reported as ENOSPC so the loop cannot spin forever.
int File::writeAll(const char* data, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const ssize_t put = ::write(m_fd, data + total, static_cast<size_t>(size - total));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return m_lastError = errno;
        }
        if (put == 0)
            return m_lastError = ENOSPC;
        total += put;
    }
    return 0;
}

// Reads the current state of the open descriptor, unlike m_statusAtOpen, and does not touch
// m_lastError.
int File::status(FileStatus& status) const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return errno;
    fillStatus(st, status);
    return 0;
}

int File::setMode(quint32 mode)
{
    return ::fchmod(m_fd, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : (m_lastError = errno);
}

int File::sync()
{
    return ::fsync(m_fd) == 0 ? 0 : (m_lastError = errno);
}

void File::adviseSequential()
{
    (void)::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// Unlike sync, a failure here is returned but not stored in m_lastError.
int File::syncData()
{
    return ::fdatasync(m_fd) == 0 ? 0 : errno;
}

int File::close()
{
    if (m_fd < 0)
        return 0;
    const int fd = m_fd;
    // Clearing m_fd first means a failed close still leaves nothing for the destructor or a later
    // close to close again.
    m_fd = -1;
    // Linux releases the descriptor even when close reports an error; never retry.
    return ::close(fd) == 0 ? 0 : (m_lastError = errno);
}

bool isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

bool standardInputIsTerminal()
{
    return isTerminal(STDIN_FILENO);
}

bool standardErrorIsTerminal()
{
    return isTerminal(STDERR_FILENO);
}

namespace {
// Index 0 is the read end, polled and drained by the main code, and index 1 is the write end used
// by onSignal; both stay -1 until installInterruptCatcher succeeds.
int g_signalPipe[2] = { -1, -1 };

// Uses only write, which may be called from a signal handler, and restores errno so the
// interrupted code sees its own value. The write end is non-blocking, so a full pipe drops the
// byte rather than stalling the handler.
void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// A zero timeout checks the pipe without reading it, so the byte is still there for
// takePendingInterrupt.
bool interruptPending()
{
    if (g_signalPipe[0] < 0)
        return false;
    pollfd probe { g_signalPipe[0], POLLIN, 0 };
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & POLLIN);
}
} // namespace

// Reads one byte at a time until a newline, the end of input or a pending signal byte; the newline
// is not stored. The result is Line once any byte arrived, even a lone newline or a partial line
// before end of input; it stays EndOfInput if nothing arrived. With echo off, ECHONL still echoes
// the newline, and TCSAFLUSH discards typed input that has not been read yet.
LineRead readInputLine(QByteArray& line, bool echo)
{
    line.clear();
    termios saved {};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal && !echo) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        (void)::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    LineRead result = LineRead::EndOfInput;
    for (;;) {
        pollfd watched[2] = { { STDIN_FILENO, POLLIN, 0 }, { g_signalPipe[0], POLLIN, 0 } };
        // Without the pipe only standard input is watched.
        const int ready = ::poll(watched, g_signalPipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // A pending signal wins over typed input that is ready at the same time.
        if (interruptPending()) {
            result = LineRead::Interrupted;
            break;
        }
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result = LineRead::Line;
        if (c == '\n')
            break;
        line.append(c);
    }
    // The saved terminal settings come back on every exit, including an interrupt.
    if (terminal && !echo)
        (void)::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return result;
}

// A second call returns early, and a failed pipe2 leaves the handlers uninstalled. readInputLine
// still retries calls that fail with EINTR.
void installInterruptCatcher()
{
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int interruptDescriptor()
{
    return g_signalPipe[0];
}

// Drains every queued byte and returns the last signal number, or 0 if there was none; the
// non-blocking read end ends the loop once the pipe is empty.
int takePendingInterrupt()
{
    if (g_signalPipe[0] < 0)
        return 0;
    unsigned char byte = 0;
    int signalNumber = 0;
    while (::read(g_signalPipe[0], &byte, 1) == 1)
        signalNumber = byte;
    return signalNumber;
}

int interruptSignal() { return SIGINT; }
int terminateSignal() { return SIGTERM; }

// started separates failing to open the directory (false) from failing while reading it (true).
// The directory is opened a second time by the listing itself.
int listDirectory(const QByteArray& path, std::vector<DirEntry>& entries, bool& started)
{
    entries.clear();
    started = false;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    started = true;
    return listDirectory(path, entries);
}

// The mode is masked to the permission and special bits, and the process umask still applies.
int makeFifo(const QByteArray& path, quint32 mode)
{
    return ::mkfifo(path.constData(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

// rmdir on a non-empty directory may report either ENOTEMPTY or EEXIST, so both count.
bool isNotEmptyError(int error)
{
    return error == ENOTEMPTY || error == EEXIST;
}

} // namespace platform
