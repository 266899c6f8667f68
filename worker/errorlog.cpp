/*
 * Keeps one append-only error log shared by the whole process, guarded by a single mutex. Each
 * writer takes the lock and picks the path: the override from setErrorLogPath, or else a default
 * that is worked out again on every call. It then opens the file in append mode, writes the entry
 * between two line feeds and closes it, so no handle stays open between entries.
 */
#include "worker/errorlog.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>

namespace {

// A function-local static is built on first use, so the order in which files' statics are
// initialised does not matter.
QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

// Read and written only while logMutex is held; empty means no override.
QString& overridePath()
{
    static QString path;
    return path;
}

bool folderIsWritable(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

// Called with the lock held. The order is: the variable, then the program folder when it is not
// installed and is writable, then the application data folder if it can be created, then the
// program folder regardless.
QString defaultLogPath()
{
    // Scripts and tests can point the log elsewhere.
    const QString fromEnvironment = qEnvironmentVariable("XR4_ERROR_LOG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString programFolder = QCoreApplication::applicationDirPath();
    // An installed program (its files in ../share/xr4) never writes into the system's
    // bin folder, even when it runs as root.
    const bool installed = QFileInfo(programFolder + QStringLiteral("/../share/xr4")).isDir();
    // Example: for /opt/x/bin with /opt/x/share/xr4 present, the program counts as installed and
    // the data folder is chosen.
    if (!installed && folderIsWritable(programFolder))
        return programFolder + QStringLiteral("//errorlog.txt");
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!dataFolder.isEmpty() && QDir().mkpath(dataFolder))
        return dataFolder + QStringLiteral("/errorlog.txt");
    // The folder may not be writable; the open below then fails and writeErrorLog reports this on
    // standard output.
    return programFolder + QStringLiteral("//errorlog.txt");
}

} // namespace

QString errorLogPath()
{
    QMutexLocker lock(&logMutex());
    return overridePath().isEmpty() ? defaultLogPath() : overridePath();
}

void setErrorLogPath(const QString& path)
{
    QMutexLocker lock(&logMutex());
    overridePath() = path;
}

void writeErrorLog(const QByteArray& entry)
{
    QMutexLocker lock(&logMutex());
    // The path is chosen under the same lock as the write, so a concurrent setErrorLogPath applies
    // wholly before or after an entry.
    const QString path = overridePath().isEmpty() ? defaultLogPath() : overridePath();
    const QByteArray nativePath = QFile::encodeName(path);
    (void)platform::makeOwnerWritable(nativePath);
    QFile log(path);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fputs("Unable to open error log file.\n", stdout);
        std::fflush(stdout);
        return;
    }
    // Example: entry "abc" goes out in one write as "\nabc\n", 5 bytes; the reserve covers the two
    // extra line feeds.
    QByteArray framed;
    framed.reserve(entry.size() + 2);
    framed.append('\n').append(entry).append('\n');
    (void)log.write(framed);
    log.close();
}

QByteArray logEntry(const char* label, const QByteArray& path, const char* sentence, int code)
{
    // Example: label "File: ", path "/a", code 2 gives "File: /a\nError: <sentence>\nError
    // code:2", with no final line feed; writeErrorLog adds one.
    return logEntry(label, path, sentence) + "Error code:" + QByteArray::number(code);
}

QByteArray logEntry(const char* label, const QByteArray& path, const char* sentence)
{
    return QByteArray(label) + path + "\nError: " + sentence + "\n";
}
