/*
 * Runs whole encrypt and decrypt jobs on real files and checks each result against the oracle, the
 * progress the worker posts, the prompts it raises and the error log. Most tests use runFileTask,
 * which moves the file aside first. Others set the worker's paths by hand so they can start from
 * an input that was already moved, pause the worker, stop it or fill the disk under it. Each test
 * gets a fresh temporary folder that holds both the error log and the task journal.
 */
#include "cipher/keyderivation.h"
#include "common/taskkind.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/oracle.h"
#include "tests/support/scriptedprompter.h"
#include "tests/support/taskharness.h"
#include "worker/errorlog.h"
#include "worker/taskjournal.h"
#include "worker/filetask.h"
#include "worker/mythread.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using fixtures::exists;
using fixtures::readFile;
using fixtures::writeFile;

class TestFileJobs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void encryptThenDecryptIsByteExact_data();
    void encryptThenDecryptIsByteExact();
    void progressStepsAsByteLoop_data();
    void progressStepsAsByteLoop();
    void backupKeepsPlainCopy();
    void wrongKeyCompletesWithOtherBytes();
    void refusedDecryptions_data();
    void refusedDecryptions();
    void outputNameTakenRestoresNothingAndSaysWhere();
    void vanishedInputFails();
    void fullDiskDuringWriteRestoresInput_data();
    void fullDiskDuringWriteRestoresInput();
    void pauseHoldsAndResumeCompletes();
    void stopLeavesBothFilesAndNoEvents();
    void resultKeepsPermissionBits();
    void otherHardLinksKeepOldContent();

private:
    // This is the temporary folder's path as bytes, the form that the worker paths and platform
    // calls take.
    QByteArray dirPath() const { return QFile::encodeName(m_dir->path()); }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_log;
};

void TestFileJobs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log = m_dir->filePath(QStringLiteral("errorlog.txt"));
    setErrorLogPath(m_log);
    // The journal singleton points into the fresh folder, so no test sees journal entries left by
    // another.
    TaskJournal::instance().setFolder(QFile::encodeName(m_dir->filePath(QStringLiteral("journal"))));
}

void TestFileJobs::encryptThenDecryptIsByteExact_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("size");
    QTest::newRow("empty, digits") << QByteArray("0000") << 0;
    QTest::newRow("one byte") << QByteArray("abcd") << 1;
    QTest::newRow("three bytes") << QByteArray("Secret42") << 3;
    QTest::newRow("fifty bytes, mixed case") << QByteArray("AbCdEfGhIjKlMnOp") << 50;
    QTest::newRow("1000 bytes") << QByteArray("zzzz") << 1000;
    // The running key passes 2^31 and turns negative within the file.
    QTest::newRow("running key wraps") << QByteArray("x0x0x0x0x0") << 70001;
    // (5 << 20) + 17 is 5 MiB plus 17 bytes, that is 5242897 bytes, with a 16-digit key.
    QTest::newRow("several MiB, 16 digits") << QByteArray("9999999999999999") << (5 << 20) + 17;
}

void TestFileJobs::encryptThenDecryptIsByteExact()
{
    QFETCH(QByteArray, key);
    QFETCH(int, size);
    const QByteArray path = dirPath() + "/plain file.dat";
    // The seed depends on the size, so each row gets its own data.
    const QByteArray plain = fixtures::randomBytes(size, static_cast<quint32>(size) + 1);
    writeFile(path, plain);
    const qint32 numericKey = deriveNumericKey(key);
    ScriptedPrompter prompter;

    const FileTaskRun encrypted = runFileTask(EncryptFile, path, numericKey, false, prompter);
    QVERIFY(encrypted.done);
    QCOMPARE(encrypted.jobResult, 0);
    QCOMPARE(encrypted.finalTime, QStringLiteral("0 Second"));
    QCOMPARE(readFile(path), oracle::encryptedFile(numericKey, plain));
    // Without a backup, no .bak copy is left behind.
    QVERIFY(!exists(path + ".bak"));

    const FileTaskRun decrypted = runFileTask(DecryptFile, path, numericKey, false, prompter);
    QVERIFY(decrypted.done);
    QCOMPARE(readFile(path), plain);
    // .xr is the name the decrypt job moves its input to; none remains after success.
    QVERIFY(!exists(path + ".xr"));
    // Neither run asked a question or logged an entry.
    QVERIFY(prompter.requests().isEmpty());
    QVERIFY(fixtures::readLog(m_log).isEmpty());
}

void TestFileJobs::progressStepsAsByteLoop_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("estimates");
    // Every task shows exactly 100 steps; estimates come with every second step of the
    // byte loop, never with the steps that fill up to 100.
    QTest::newRow("empty: all 100 from the fill") << 0 << 0;
    // With 50 bytes the loop steps once per byte, giving 50 steps; every second step carries an
    // estimate, which makes 25, and the other 50 steps are fill.
    QTest::newRow("50 bytes: a step per byte") << 50 << 25;
    // At one step per 11 bytes, 1000 bytes give 90 loop steps and therefore 45 estimates.
    QTest::newRow("1000 bytes: a step every 11 bytes") << 1000 << 45;
    QTest::newRow("1 MiB + 3") << (1 << 20) + 3 << 49;
    QTest::newRow("3 MiB + 5: blocks written on their own thread") << (3 << 20) + 5 << 49;
}

void TestFileJobs::progressStepsAsByteLoop()
{
    QFETCH(int, size);
    QFETCH(int, estimates);
    const QByteArray path = dirPath() + "/f";
    writeFile(path, QByteArray(size, 'a'));
    ScriptedPrompter prompter;
    const FileTaskRun run = runFileTask(EncryptFile, path, 41234, false, prompter);
    // Every size ends with exactly 100 steps and a final event whose closeOnFinal is unset.
    QCOMPARE(run.steps, 100);
    QCOMPARE(run.estimates, estimates);
    QVERIFY(run.final);
    QVERIFY(!run.closeOnFinal);
}

void TestFileJobs::backupKeepsPlainCopy()
{
    const QByteArray path = dirPath() + "/report.doc";
    writeFile(path, "quarterly numbers");
    ScriptedPrompter prompter;
    const FileTaskRun run = runFileTask(EncryptFile, path, 41234, true, prompter);
    QVERIFY(run.done);
    // With a backup, the .bak copy keeps the plain bytes while the original name holds the
    // encrypted file.
    QCOMPARE(readFile(path + ".bak"), QByteArray("quarterly numbers"));
    QCOMPARE(readFile(path), oracle::encryptedFile(41234, "quarterly numbers"));
}

void TestFileJobs::wrongKeyCompletesWithOtherBytes()
{
    const QByteArray path = dirPath() + "/f";
    const QByteArray plain = fixtures::randomBytes(4096, 5);
    writeFile(path, plain);
    ScriptedPrompter prompter;
    QVERIFY(runFileTask(EncryptFile, path, deriveNumericKey("right1"), false, prompter).done);
    // The wrong key goes undetected: decrypting completes, keeps the size, produces other bytes
    // and asks nothing.
    QVERIFY(runFileTask(DecryptFile, path, deriveNumericKey("wrong1"), false, prompter).done);
    QCOMPARE(readFile(path).size(), plain.size());
    QVERIFY(readFile(path) != plain);
    QVERIFY(prompter.requests().isEmpty());
}

void TestFileJobs::refusedDecryptions_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("messageEnd");
    QTest::addColumn<bool>("logged");
    // A file with a wrong header is refused with a message and no log entry.
    QTest::newRow("not encrypted") << QByteArray("plain text here") << QStringLiteral(" is not encrypted.") << false;
    QTest::newRow("other version") << QByteArray("XR3_payload") << QStringLiteral(" is encrypted with unrecognized version.")
                                   << false;
    // Shorter than the header: the plain size wraps around and the free-space test
    // fails before the header is read.
    QTest::newRow("two bytes XR") << QByteArray("XR") << QString() << true;
    QTest::newRow("three bytes XR4") << QByteArray("XR4") << QString() << true;
    QTest::newRow("empty") << QByteArray() << QString() << true;
}

void TestFileJobs::refusedDecryptions()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, messageEnd);
    QFETCH(bool, logged);
    const QByteArray path = dirPath() + "/data.bin";
    writeFile(path, content);
    ScriptedPrompter prompter;
    const FileTaskRun run = runFileTask(DecryptFile, path, 41234, false, prompter);
    // Each refusal ends with result 1, no steps, a final event that closes, and the original file
    // back under its name.
    QCOMPARE(run.jobResult, 1);
    QVERIFY(!run.done);
    QVERIFY(run.closeOnFinal);
    QCOMPARE(run.steps, 0);
    QCOMPARE(readFile(path), content);
    // The file was moved to the .xr name for the job and has been moved back, so no .xr file
    // remains.
    QVERIFY(!exists(path + ".xr"));
    QCOMPARE(prompter.requests().size(), 1);
    const PromptRequest box = prompter.requests().first();
    QCOMPARE(box.title, QStringLiteral("XR 4"));
    QCOMPARE(box.icon, PromptIcon::Critical);
    // The message names the moved-aside .xr file, while the log entry names the original path and
    // carries no error code.
    if (logged) {
        QCOMPARE(box.text, QStringLiteral("Out of disk space. Cannot perform operation on ") + QFile::decodeName(path)
                     + QStringLiteral(".xr"));
        QCOMPARE(fixtures::readLog(m_log), QByteArray("\nFile: " + path + "\nError: Out of disk space.\n\n"));
    } else {
        QCOMPARE(box.text, QStringLiteral("Cannot decrypt as the file ") + QFile::decodeName(path) + messageEnd);
        QVERIFY(fixtures::readLog(m_log).isEmpty());
    }
}

void TestFileJobs::outputNameTakenRestoresNothingAndSaysWhere()
{
    // The job never writes over a name that something else took meanwhile.
    const QByteArray path = dirPath() + "/f";
    // The test starts as if the file had already been moved aside to .bak, with a folder now
    // taking the output name.
    writeFile(path + ".bak", "original");
    QVERIFY(QDir().mkdir(QFile::decodeName(path)));
    MyThread worker;
    worker.outputPath = path;
    worker.inputPath = path + ".bak";
    worker.numericKey = 41234;
    worker.taskKind = EncryptFile;
    ScriptedPrompter prompter;
    worker.setPrompter(&prompter);
    EventCollector events;
    runWorkerToEnd(worker, events);
    // The result is 1 and the input stays under .bak, since renaming it back fails as well; the
    // prompt's informative text says where it is kept.
    QCOMPARE(worker.jobResult.load(), 1);
    QVERIFY(events.closeOnFinal);
    QCOMPARE(readFile(path + ".bak"), QByteArray("original"));
    QCOMPARE(prompter.texts(), QStringList { QStringLiteral("Unable to open file: ") + QFile::decodeName(path) });
    QCOMPARE(prompter.requests().first().informativeText,
             QStringLiteral("The file could not be given its name back. It is kept as: ") + QFile::decodeName(path + ".bak"));
    const QByteArray log = fixtures::readLog(m_log);
    // Both the failed open of the output name and the failed rename back are logged.
    QVERIFY(log.contains("File: " + path + "\nError: Unable to open file.\nError code:17"));
    QVERIFY(log.contains("File: " + path + ".bak\nError: Unable to rename file.\nError code:17"));
}

void TestFileJobs::vanishedInputFails()
{
    // Neither the input nor the output exists at the start.
    const QByteArray path = dirPath() + "/gone";
    MyThread worker;
    worker.outputPath = path;
    worker.inputPath = path + ".xr";
    worker.taskKind = DecryptFile;
    ScriptedPrompter prompter;
    worker.setPrompter(&prompter);
    EventCollector events;
    runWorkerToEnd(worker, events);
    QCOMPARE(worker.jobResult.load(), 1);
    QCOMPARE(prompter.texts(), QStringList { QStringLiteral("Unable to open file: ") + QFile::decodeName(path + ".xr") });
    QVERIFY(fixtures::readLog(m_log).contains("File: " + path + ".xr\nError: Unable to open file for reading.\nError code:2"));
    // A failed open of the input creates no output file.
    QVERIFY(!exists(path));
}

void TestFileJobs::fullDiskDuringWriteRestoresInput_data()
{
    QTest::addColumn<QByteArray>("mountSize");
    QTest::addColumn<int>("size");
    // 600 KiB goes into a 2 MiB mount, and 5 MiB plus 11 bytes into a 12 MiB mount.
    QTest::newRow("one block") << QByteArray("2m") << 600 * 1024;
    QTest::newRow("blocks written on their own thread") << QByteArray("12m") << (5 << 20) + 11;
}

void TestFileJobs::fullDiskDuringWriteRestoresInput()
{
    QFETCH(QByteArray, mountSize);
    QFETCH(int, size);
    const QByteArray mountPoint = dirPath() + "/small";
    QVERIFY(QDir().mkdir(QFile::decodeName(mountPoint)));
    ScratchMount mount(mountPoint, mountSize);
    if (!mount.isMounted())
        QSKIP("mounting a small file system needs root");
    const QByteArray path = mountPoint + "/f";
    const QByteArray plain = fixtures::randomBytes(size, 9);
    writeFile(path, plain);
    ScriptedPrompter prompter;
    // The file is moved aside by hand, as runFileTask does, so the worker can be paused before it
    // starts.
    QVERIFY(moveSourceAside(path, path + ".bak", prompter));
    MyThread worker;
    worker.outputPath = path;
    worker.inputPath = path + ".bak";
    worker.numericKey = 41234;
    worker.taskKind = EncryptFile;
    worker.setPrompter(&prompter);
    // Paused before the start: the job passes its free-space test, creates its output
    // and stops after its first piece; then the disk fills up.
    worker.paused = true;
    EventCollector events;
    worker.setReceiver(&events);
    worker.start();
    // The test waits for the output file to appear, then waits 50 ms more before filling the disk.
    QTRY_VERIFY(exists(path));
    QTest::qWait(50);
    {
        QFile filler(QFile::decodeName(mountPoint + "/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray chunk(64 * 1024, 'f');
        // This writes 64 KiB chunks until one is written short, which leaves the mount full.
        while (filler.write(chunk) == chunk.size()) {
        }
        (void)filler.flush();
    }
    worker.resume();
    QTRY_VERIFY(events.final);
    worker.quit();
    worker.wait();
    QCOMPARE(worker.jobResult.load(), 1);
    // After the write fails, the input is moved back: the original name holds the plain bytes
    // again and .bak is gone.
    QCOMPARE(readFile(path), plain);
    QVERIFY(!exists(path + ".bak"));
    QCOMPARE(prompter.texts().last(),
             QStringLiteral("Out of disk space. Cannot perform operation on ") + QFile::decodeName(path + ".bak"));
    QVERIFY(fixtures::readLog(m_log).contains("File: " + path + "\nError: Unable to write file.\nError code:28"));
}

void TestFileJobs::pauseHoldsAndResumeCompletes()
{
    const QByteArray path = dirPath() + "/f";
    const QByteArray plain = fixtures::randomBytes(3 << 20, 2);
    writeFile(path + ".bak", plain);
    MyThread worker;
    worker.outputPath = path;
    worker.inputPath = path + ".bak";
    worker.numericKey = 877679199;
    worker.taskKind = EncryptFile;
    worker.paused = true;
    EventCollector events;
    worker.setReceiver(&events);
    worker.start();
    // Since the worker was paused before it started, after 200 ms it has posted at most one step
    // and no final event.
    QTest::qWait(200);
    QVERIFY(!events.final);
    QVERIFY(events.steps <= 1);
    // Three rounds of resume and pause, then a final resume; the output still matches the oracle
    // after exactly 100 steps, so pausing neither drops nor repeats bytes.
    for (int round = 0; round < 3; ++round) {
        worker.resume();
        worker.pause();
    }
    worker.resume();
    QTRY_VERIFY(events.final);
    worker.quit();
    worker.wait();
    QCOMPARE(events.steps, 100);
    QCOMPARE(readFile(path), oracle::encryptedFile(877679199, plain));
}

void TestFileJobs::stopLeavesBothFilesAndNoEvents()
{
    const QByteArray path = dirPath() + "/f";
    writeFile(path + ".bak", fixtures::randomBytes(3 << 20, 4));
    MyThread worker;
    worker.outputPath = path;
    worker.inputPath = path + ".bak";
    worker.numericKey = 41234;
    worker.taskKind = EncryptFile;
    worker.paused = true;
    EventCollector events;
    worker.setReceiver(&events);
    worker.start();
    QTRY_VERIFY(exists(path));
    // The worker is terminated while paused, after its output appeared: no final event is
    // delivered, the job is not done, the result stays 0 and the .bak input remains.
    worker.terminate();
    QVERIFY(worker.isFinished());
    // This delivers anything the worker posted before it ended.
    QCoreApplication::processEvents();
    QVERIFY(!events.final);
    QVERIFY(!worker.done);
    QCOMPARE(worker.jobResult.load(), 0);
    QVERIFY(exists(path + ".bak"));
}

void TestFileJobs::resultKeepsPermissionBits()
{
    const QByteArray path = dirPath() + "/private";
    writeFile(path, "secret");
    const auto modeOf = [&] {
        platform::FileStatus status;
        (void)platform::statusOf(path, status);
        return status.mode;
    };
    QCOMPARE(platform::setMode(path, 0600), 0);
    ScriptedPrompter prompter;
    QVERIFY(runFileTask(EncryptFile, path, 41234, false, prompter).done);
    // Encrypting keeps 0600 and decrypting keeps 0644, so the resulting file takes the mode of the
    // file it replaces.
    QCOMPARE(modeOf(), 0600u);
    QCOMPARE(platform::setMode(path, 0644), 0);
    QVERIFY(runFileTask(DecryptFile, path, 41234, false, prompter).done);
    QCOMPARE(modeOf(), 0644u);
    QCOMPARE(readFile(path), QByteArray("secret"));
}

void TestFileJobs::otherHardLinksKeepOldContent()
{
    const QByteArray path = dirPath() + "/linked";
    writeFile(path, "shared content");
    // ln gives the same file a second name.
    QCOMPARE(QProcess::execute(QStringLiteral("ln"), { QFile::decodeName(path), QFile::decodeName(dirPath() + "/other name") }), 0);
    ScriptedPrompter prompter;
    QVERIFY(runFileTask(EncryptFile, path, 41234, false, prompter).done);
    QCOMPARE(readFile(path), oracle::encryptedFile(41234, "shared content"));
    // The other name still reads the plain content, so path now names a different file than
    // before; the log records that the other links keep the old content.
    QCOMPARE(readFile(dirPath() + "/other name"), QByteArray("shared content"));
    QVERIFY(fixtures::readLog(m_log).contains("File: " + path + "\nError: The file has other hard links; they keep the old content"));
}

QTEST_GUILESS_MAIN(TestFileJobs)
#include "tst_filejobs.moc"
