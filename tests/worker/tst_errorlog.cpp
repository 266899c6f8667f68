/*
 * Checks the error log writer. Each entry is written with a leading and a trailing newline and
 * appended to the file, and a log made read-only still takes new entries. A log path inside a
 * folder that does not exist creates no folder, and entries from two threads stay whole. logEntry
 * builds the File or Folder line, the Error line and an optional code line.
 */
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "worker/errorlog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TestErrorLog : public QObject
{
    Q_OBJECT

private slots:
    void entriesAreFramedAndAppended();
    void readOnlyLogBecomesWritable();
    void unwritableLogIsReportedOnStandardOutputOnly();
    void entriesFromTwoThreadsNeverMix();
    void entryShapes();
};

void TestErrorLog::entriesAreFramedAndAppended()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("errorlog.txt"));
    setErrorLogPath(path);
    writeErrorLog("first\nline two");
    writeErrorLog("second");
    // Example: the entry first\nline two is stored as \nfirst\nline two\n, with its inner newline
    // kept.
    QCOMPARE(fixtures::readLog(path), QByteArray("\nfirst\nline two\n\nsecond\n"));
}

void TestErrorLog::readOnlyLogBecomesWritable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("errorlog.txt"));
    setErrorLogPath(path);
    writeErrorLog("one");
    // The second entry is still appended after the log has been set to 0444.
    QCOMPARE(platform::setMode(QFile::encodeName(path), 0444), 0);
    writeErrorLog("two");
    QCOMPARE(fixtures::readLog(path), QByteArray("\none\n\ntwo\n"));
}

void TestErrorLog::unwritableLogIsReportedOnStandardOutputOnly()
{
    QTemporaryDir dir;
    // A log path inside a folder that does not exist cannot be opened.
    setErrorLogPath(dir.filePath(QStringLiteral("missing/errorlog.txt")));
    writeErrorLog("lost");
    // The writer does not create the missing folder.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

void TestErrorLog::entriesFromTwoThreadsNeverMix()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("errorlog.txt"));
    setErrorLogPath(path);
    const QByteArray a(300, 'a');
    const QByteArray b(300, 'b');
    // Each thread writes 200 entries of 300 bytes; a split or interleaved write would break some
    // entry's frame and bring a count below 200.
    QThread* other = QThread::create([&] {
        for (int n = 0; n < 200; ++n)
            writeErrorLog(a);
    });
    other->start();
    for (int n = 0; n < 200; ++n)
        writeErrorLog(b);
    other->wait();
    delete other;
    const QByteArray log = fixtures::readLog(path);
    QCOMPARE(log.count("\n" + a + "\n"), 200);
    QCOMPARE(log.count("\n" + b + "\n"), 200);
}

void TestErrorLog::entryShapes()
{
    // With a code, the entry ends in Error code: and the number, with no newline; without one it
    // ends in a newline, so the framed log shows a blank line, as in the Out of disk space entries
    // that the file job tests expect.
    QCOMPARE(logEntry("File: ", "/d/f", "Unable to rename file.", 17),
             QByteArray("File: /d/f\nError: Unable to rename file.\nError code:17"));
    QCOMPARE(logEntry("Folder: ", "/d", "Unable to remove folder."), QByteArray("Folder: /d\nError: Unable to remove folder.\n"));
}

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorlog.moc"
