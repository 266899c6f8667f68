/*
 * Helpers that build and inspect real files for tests: writing and reading with QtTest checks,
 * existence through the platform status call, seeded random data, rows from a known-answers table,
 * a sorted manifest of a whole tree, reading the error log, and running the command-line program.
 * knownKeys and knownFiles read the table file again on every call, and manifest walks the tree
 * afresh each time.
 */
#include "tests/support/fixtures.h"

#include "platform/platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace fixtures {

// QVERIFY2 and QCOMPARE only return from this helper when they fail; the test is marked failed but
// the caller goes on.
void writeFile(const QByteArray& path, const QByteArray& content)
{
    QFile file(QFile::decodeName(path));
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), path.constData());
    QCOMPARE(file.write(content), content.size());
}

QByteArray readFile(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    // A file that cannot be opened reads as the marker <missing>, so comparing it with expected
    // content fails, even when the expected content is empty.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return file.readAll();
}

bool exists(const QByteArray& path)
{
    platform::FileStatus status;
    return platform::statusOf(path, status) == 0 && status.type != platform::FileType::Missing;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    // Seeding makes the data repeatable: the same size and seed always give the same bytes, each
    // drawn from 0 to 255.
    QRandomGenerator generator(seed);
    for (qsizetype n = 0; n < size; ++n)
        data[n] = static_cast<char>(generator.bounded(256));
    return data;
}

namespace {
QList<QByteArrayList> vectorRows(const QByteArray& kind)
{
    // XR4_TEST_DATA is a string literal joined to the file name at compile time; if the table
    // cannot be opened, the list is empty and tests that loop over it check nothing.
    QFile file(QStringLiteral(XR4_TEST_DATA "/known-answers.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArrayList> rows;
    for (QByteArray line : file.readAll().split('\n')) {
        // This handles tables saved with CRLF line ends.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QByteArrayList fields = line.split('\t');
        // The first tab-separated field names the kind of row, such as key or file; the whole row
        // is kept, kind included.
        if (fields.first() == kind)
            rows.append(fields);
    }
    return rows;
}
} // namespace

QList<KnownKey> knownKeys()
{
    QList<KnownKey> keys;
    for (const QByteArrayList& row : vectorRows("key"))
        keys.append(KnownKey { row.at(1), static_cast<qint32>(row.at(2).toLongLong()) });
    return keys;
}

QList<KnownFile> knownFiles()
{
    QList<KnownFile> files;
    for (const QByteArrayList& row : vectorRows("file"))
        files.append(KnownFile { row.at(1), QByteArray::fromHex(row.value(2)), QByteArray::fromHex(row.value(3)) });
    return files;
}

namespace {
void collect(const QByteArray& root, const QByteArray& relative, QStringList& lines)
{
    std::vector<platform::DirEntry> entries;
    const QByteArray folder = relative.isEmpty() ? root : root + '/' + relative;
    // An unreadable folder becomes one unreadable line and is not descended into.
    if (platform::listDirectory(folder, entries) != 0) {
        lines.append(QStringLiteral("unreadable ") + QFile::decodeName(relative));
        return;
    }
    for (const platform::DirEntry& entry : entries) {
        const QByteArray childRelative = relative.isEmpty() ? entry.name : relative + '/' + entry.name;
        const QByteArray child = root + '/' + childRelative;
        platform::FileStatus status;
        (void)platform::statusOf(child, status);
        // Example: a folder named three followed by the 0xff byte, with mode 0711 and a type that
        // prints as 2, gives the line three%20%FF 2 711; slashes are not encoded.
        QString line = QString::fromLatin1(childRelative.toPercentEncoding("/")) + QLatin1Char(' ')
            + QString::number(static_cast<int>(status.type)) + QLatin1Char(' ') + QString::number(status.mode, 8);
        if (status.type == platform::FileType::Regular) {
            QFile file(QFile::decodeName(child));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            // Regular files add their size and a SHA-256 of their content, so equal lines mean
            // equal bytes.
            line += QLatin1Char(' ') + QString::number(status.size) + QLatin1Char(' ')
                + QString::fromLatin1(hash.result().toHex());
        } else if (status.type == platform::FileType::Symlink) {
            QByteArray target;
            (void)platform::readLink(child, target);
            line += QStringLiteral(" -> ") + QString::fromLatin1(target.toPercentEncoding("/"));
        }
        lines.append(line);
        // Only entries typed Directory are descended into; a link shows its target but not what
        // lies behind it.
        if (status.type == platform::FileType::Directory)
            collect(root, childRelative, lines);
    }
}
} // namespace

QStringList manifest(const QByteArray& root)
{
    QStringList lines;
    collect(root, QByteArray(), lines);
    // Sorting makes the result independent of the order in which entries are listed.
    std::sort(lines.begin(), lines.end());
    return lines;
}

QByteArray readLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

CliResult runCli(const QStringList& arguments, const QByteArray& input, const QStringList& extraEnvironment)
{
    CliResult result;
    const QString program = qEnvironmentVariable("XR4_CLI");
    // If XR4_CLI is unset or the program fails to start, the default result comes back, with exit
    // code -1 and no output.
    if (program.isEmpty())
        return result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : extraEnvironment) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // Each pair has the form NAME=value and is split at its first equals sign.
        environment.insert(pair.left(eq), pair.mid(eq + 1));
    }
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return result;
    process.write(input);
    // Closing the write channel gives the program the end of its input after the given bytes.
    process.closeWriteChannel();
    process.waitForFinished(300000);
    // A crash gives exit code -1, the same as a program that never ran; the wait is capped at
    // 300000 ms.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace fixtures
