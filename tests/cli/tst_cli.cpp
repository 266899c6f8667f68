/*
 * Runs the built command-line companion as a child process through fixtures::runCli, feeds it the
 * key on standard input, and checks exit codes, messages and the files left behind. Each test gets
 * a fresh temporary directory from init. env() points the companion's error log and journal into
 * that directory, so a listing of it shows everything a run leaves. Exit code 0 marks success, 2 a
 * usage or key error, 1 a refused or failed task, and the handled signals give 130 and 143.
 * interruptRollsBack slows the companion under strace so that a signal arrives mid-task and the
 * original file must come back whole.
 */
#include "cipher/keyderivation.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/oracle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>


using fixtures::exists;
using fixtures::readFile;
using fixtures::runCli;
using fixtures::writeFile;

// The command-line companion, run as a separate process the way scripts use it.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void helpAndVersion();
    void usageErrors_data();
    void usageErrors();
    void invalidKeysChangeNothing_data();
    void invalidKeysChangeNothing();
    void knownAnswersRoundTrip();
    void backupOption();
    void notEncryptedIsRefused();
    void takenTemporaryName_data();
    void takenTemporaryName();
    void takenByAnyKindIsLeftUntouched_data();
    void takenByAnyKindIsLeftUntouched();
    void missingPathAndLinks();
    void interruptRollsBack_data();
    void interruptRollsBack();

private:
    // The path is built as bytes so it can go straight to the byte-based file helpers.
    QByteArray path(const char* name) const { return QFile::encodeName(m_dir->path()) + '/' + name; }
    QStringList env() const
    {
        // Both variables go to every run that is given env(), so the log and the journal never
        // leave the test directory.
        return { QStringLiteral("XR4_ERROR_LOG=") + m_log, QStringLiteral("XR4_JOURNAL_DIR=") + m_dir->filePath(QStringLiteral(".journal")) };
    }
    // Replaced in init before each test function, which deletes the previous directory and
    // everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_log;
};

void TestCli::initTestCase()
{
    // Skips every test in this class at once when the variable is empty or unset.
    if (qEnvironmentVariableIsEmpty("XR4_CLI"))
        QSKIP("XR4_CLI names the built companion (set by CTest)");
}

void TestCli::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // This is only a path and nothing creates the log, so if it shows up in a listing, the
    // companion wrote it.
    m_log = m_dir->filePath(QStringLiteral("errorlog.txt"));
}

void TestCli::helpAndVersion()
{
    const auto help = runCli({ QStringLiteral("--help") }, {});
    QCOMPARE(help.exitCode, 0);
    // The usage text must show both options for encrypt.
    QVERIFY(help.out.contains("xr4-cli encrypt [--backup] [--replace] PATH"));
    const auto version = runCli({ QStringLiteral("--version") }, {});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("xr4-cli 4."));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList {};
    QTest::newRow("unknown command") << QStringList { QStringLiteral("scramble"), QStringLiteral("x") };
    // A key given as an option is refused as unknown, so standard input is the only way to pass
    // the key.
    QTest::newRow("unknown option") << QStringList { QStringLiteral("encrypt"), QStringLiteral("--key=abcd"), QStringLiteral("x") };
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    // A valid key is supplied so that the failure can only come from the arguments.
    const auto result = runCli(arguments, "abcd\n");
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.err.contains("xr4-cli --help"));
}

void TestCli::invalidKeysChangeNothing_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("three characters") << QByteArray("abc\n");
    QTest::newRow("seventeen characters") << QByteArray("abcdefghij0123456\n");
    QTest::newRow("punctuation") << QByteArray("abc!d\n");
    QTest::newRow("space") << QByteArray("ab cd\n");
    QTest::newRow("non-ASCII letter") << QByteArray("abc\xc3\xa9\n");
    // Empty standard input and a blank line both count as invalid keys as well.
    QTest::newRow("no input at all") << QByteArray();
    QTest::newRow("empty line") << QByteArray("\n");
}

void TestCli::invalidKeysChangeNothing()
{
    QFETCH(QByteArray, input);
    const QByteArray file = path("doc.txt");
    writeFile(file, "keep me");
    const auto result = runCli({ QStringLiteral("encrypt"), QFile::decodeName(file) }, input, env());
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.err.contains("Nothing was changed."));
    QCOMPARE(readFile(file), QByteArray("keep me"));
    // A listing that holds only doc.txt shows that no temporary file and no error log were
    // created.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { QStringLiteral("doc.txt") });
}

void TestCli::knownAnswersRoundTrip()
{
    const QByteArray file = path("known");
    for (const auto& known : fixtures::knownFiles()) {
        writeFile(file, known.plain);
        auto result = runCli({ QStringLiteral("encrypt"), QFile::decodeName(file) }, known.key + "\n", env());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFile(file), known.encrypted);
        // Decryption accepts a key line that ends in \r\n, so the carriage return is not taken as
        // part of the key.
        result = runCli({ QStringLiteral("decrypt"), QFile::decodeName(file) }, known.key + "\r\n", env());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFile(file), known.plain);
    }
    // A large file whose running key turns negative many times.
    const QByteArray plain = fixtures::randomBytes((3 << 20) + 5, 77);
    writeFile(file, plain);
    QCOMPARE(runCli({ QStringLiteral("encrypt"), QFile::decodeName(file) }, "Zz09Zz09\n", env()).exitCode, 0);
    // The large file is checked against the oracle, since there is no fixture for it.
    QCOMPARE(readFile(file), oracle::encryptedFile(deriveNumericKey("Zz09Zz09"), plain));
    QCOMPARE(runCli({ QStringLiteral("decrypt"), QFile::decodeName(file) }, "Zz09Zz09\n", env()).exitCode, 0);
    QCOMPARE(readFile(file), plain);
    // After all the runs only the working file remains, with no .bak, no .xr and no error log.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { QStringLiteral("known") });
}

void TestCli::backupOption()
{
    const QByteArray file = path("notes");
    writeFile(file, "plain notes");
    QCOMPARE(runCli({ QStringLiteral("encrypt"), QStringLiteral("--backup"), QFile::decodeName(file) }, "abcd\n", env()).exitCode, 0);
    // With --backup, the plain original survives under the .bak name next to the encrypted file.
    QCOMPARE(readFile(file + ".bak"), QByteArray("plain notes"));
    QCOMPARE(readFile(file), oracle::encryptedFile(deriveNumericKey("abcd"), "plain notes"));
}

void TestCli::notEncryptedIsRefused()
{
    const QByteArray file = path("plain.txt");
    writeFile(file, "never encrypted");
    const auto result = runCli({ QStringLiteral("decrypt"), QFile::decodeName(file) }, "abcd\n", env());
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.err.contains("Cannot decrypt as the file " + file + " is not encrypted."));
    QCOMPARE(readFile(file), QByteArray("never encrypted"));
    // The refusal leaves no temporary .xr file behind.
    QVERIFY(!exists(file + ".xr"));
}

void TestCli::takenTemporaryName_data()
{
    QTest::addColumn<bool>("replace");
    // Standard input is a pipe, so there is no terminal to ask and the answer is taken as No.
    QTest::newRow("no terminal, no --replace: No") << false;
    QTest::newRow("--replace: Yes") << true;
}

void TestCli::takenTemporaryName()
{
    QFETCH(bool, replace);
    const QByteArray file = path("a.txt");
    writeFile(file, "current");
    writeFile(file + ".bak", "stale");
    QStringList arguments { QStringLiteral("encrypt"), QFile::decodeName(file) };
    if (replace)
        arguments.insert(1, QStringLiteral("--replace"));
    const auto result = runCli(arguments, "abcd\n", env());
    // The question is printed in both rows; only the answer differs.
    QVERIFY(result.err.contains("Cannot create file: " + file + ".bak. File already exists.\nDo you want to replace that file?"));
    if (replace) {
        QCOMPARE(result.exitCode, 0);
        // The stale .bak is gone afterwards, because no --backup was given to keep the new one.
        QVERIFY(!exists(file + ".bak"));
        QCOMPARE(readFile(file), oracle::encryptedFile(deriveNumericKey("abcd"), "current"));
    } else {
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readFile(file), QByteArray("current"));
        QCOMPARE(readFile(file + ".bak"), QByteArray("stale"));
    }
}

void TestCli::takenByAnyKindIsLeftUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << QStringLiteral("file");
    QTest::newRow("empty folder") << QStringLiteral("empty folder");
    QTest::newRow("folder with a file") << QStringLiteral("folder");
    QTest::newRow("link") << QStringLiteral("link");
}

void TestCli::takenByAnyKindIsLeftUntouched()
{
    // Without a terminal to ask, a taken temporary name refuses the task; whatever holds
    // the name stays exactly as it was.
    QFETCH(QString, kind);
    const QByteArray file = path("doc");
    const QByteArray taken = file + ".bak";
    writeFile(file, "mine");
    if (kind == QStringLiteral("file")) {
        writeFile(taken, "older");
    } else if (kind == QStringLiteral("link")) {
        // A relative link that points at the sibling file doc.
        QVERIFY(QFile::link(QStringLiteral("doc"), QFile::decodeName(taken)));
    } else {
        QVERIFY(QDir().mkdir(QFile::decodeName(taken)));
        if (kind == QStringLiteral("folder"))
            writeFile(taken + "/inside", "inside");
    }
    const QStringList before = fixtures::manifest(QFile::encodeName(m_dir->path()));
    platform::FileStatus takenBefore;
    // statusOf returns 0 on success. The inode recorded here is used later to prove that the same
    // object still holds the name.
    QCOMPARE(platform::statusOf(taken, takenBefore), 0);
    const auto result = runCli({ QStringLiteral("encrypt"), QFile::decodeName(file) }, "abcd\n", env());
    QCOMPARE(result.exitCode, 1);
    platform::FileStatus takenAfter;
    QCOMPARE(platform::statusOf(taken, takenAfter), 0);
    // The same inode shows the holder was neither deleted and recreated nor swapped for another.
    QCOMPARE(takenAfter.inode, takenBefore.inode);
    QStringList after = fixtures::manifest(QFile::encodeName(m_dir->path()));
    // The failed run may add an error log and journal entries, so those lines are dropped from
    // both lists before they are compared.
    after.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("errorlog.txt")) || line.startsWith(QStringLiteral(".journal")); });
    QStringList expected = before;
    expected.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("errorlog.txt")) || line.startsWith(QStringLiteral(".journal")); });
    QCOMPARE(after, expected);
}

void TestCli::missingPathAndLinks()
{
    // A path that does not exist fails with code 1.
    auto result = runCli({ QStringLiteral("encrypt"), QFile::decodeName(path("nothing")) }, "abcd\n", env());
    QCOMPARE(result.exitCode, 1);
    writeFile(path("target"), "target");
    QVERIFY(QFile::link(QFile::decodeName(path("target")), QFile::decodeName(path("link"))));
    // A symbolic link is refused rather than followed, so the file it points at stays unchanged.
    result = runCli({ QStringLiteral("encrypt"), QFile::decodeName(path("link")) }, "abcd\n", env());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(path("target")), QByteArray("target"));
}

void TestCli::interruptRollsBack_data()
{
    QTest::addColumn<QString>("signalName");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("Ctrl-C") << QStringLiteral("INT") << 130;
    // Each code is 128 plus the signal number: 2 for INT and 15 for TERM.
    QTest::newRow("SIGTERM") << QStringLiteral("TERM") << 143;
}

void TestCli::interruptRollsBack()
{
    QFETCH(QString, signalName);
    QFETCH(int, exitCode);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace slows the task down enough to interrupt it");
    const QByteArray file = path("big");
    const QByteArray plain = fixtures::randomBytes(6 << 20, 8);
    writeFile(file, plain);
    // Every write of the task takes a while, so the signal lands while it runs.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LeakSanitizer cannot run under ptrace; a sanitizer build would fail at exit.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Uses the same log and journal locations that env() gives to runCli.
    environment.insert(QStringLiteral("XR4_ERROR_LOG"), m_log);
    environment.insert(QStringLiteral("XR4_JOURNAL_DIR"), m_dir->filePath(QStringLiteral(".journal")));
    process.setProcessEnvironment(environment);
    // -f follows child processes, while -qq and -o /dev/null silence strace. The inject rule
    // delays every write call on entry so the task lasts long enough to be interrupted.
    process.start(QStringLiteral("strace"),
                  { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-e"), QStringLiteral("trace=write"), QStringLiteral("-e"),
                    QStringLiteral("inject=write:delay_enter=150000"), qEnvironmentVariable("XR4_CLI"),
                    QStringLiteral("encrypt"), QFile::decodeName(file) });
    QVERIFY(process.waitForStarted());
    process.write("abcd\n");
    process.closeWriteChannel();
    // Once both names exist, the original has been moved aside and the new file started, so the
    // task is under way.
    QTRY_VERIFY_WITH_TIMEOUT(exists(file) && exists(file + ".bak"), 20000);
    // strace ignores the signal; it goes to the companion itself.
    const QString children = QString::fromLatin1(
        readFile(QByteArray("/proc/") + QByteArray::number(process.processId()) + "/task/"
                 + QByteArray::number(process.processId()) + "/children"));
    // The companion is strace's first child, and its process id is read from the children list in
    // /proc.
    const qint64 child = children.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toLongLong();
    QVERIFY(child > 0);
    // The signal goes straight to the companion, not to strace.
    QCOMPARE(QProcess::execute(QStringLiteral("kill"), { QStringLiteral("-s"), signalName, QString::number(child) }), 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), exitCode);
    // The original plain bytes must be back under the file's own name.
    QCOMPARE(readFile(file), plain);
    // Only big remains, so the .bak copy is gone and no error log was written.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList { QStringLiteral("big") });
}

// A core application without widgets is enough for QProcess and the test loop.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
