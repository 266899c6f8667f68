// xr4-cli on folders: the same options, prompts, exit codes and cancel as for files.

#include "platform/platform.h"
#include "tests/folders/treefixture.h"
#include "tests/support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace trees;

namespace {
// The key is fed to the tool's standard input, ended by a newline; run uses it unless a test
// passes other input.
const QByteArray kKeyLine = "Secret42\n";
} // namespace

class TestCliFolders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void encryptThenDecrypt();
    void backupStays();
    void emptyFolder();
    void takenTemporaryFolder_data();
    void takenTemporaryFolder();
    void decryptWithFileThatIsNotEncrypted();
    void rootIsRefused();
    void interruptPutsEverythingBack_data();
    void interruptPutsEverythingBack();

private:
    fixtures::CliResult run(const QStringList& arguments, const QByteArray& input = kKeyLine);
    // decodeName turns a byte path into the text argument QProcess needs. encodeName on the tool's
    // side gives the same bytes back, including names that are not UTF-8.
    QString arg(const QByteArray& path) const { return QFile::decodeName(path); }

    // Created in init and deleted in cleanup. It stays null when init skips, which cleanup checks.
    QTemporaryDir* m_dir = nullptr;
    QByteArray m_root;
    // Held in the "NAME=value" form that fixtures::runCli receives as an extra environment entry.
    QString m_logEnv;
};

void TestCliFolders::init()
{
    // The tests run the built command-line tool named by this variable, so without it every test
    // is skipped.
    if (qEnvironmentVariableIsEmpty("XR4_CLI"))
        QSKIP("XR4_CLI does not name the built companion");
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_root = QFile::encodeName(m_dir->path());
    m_logEnv = QStringLiteral("XR4_ERROR_LOG=") + m_dir->path() + QStringLiteral("/errorlog.txt");
}

void TestCliFolders::cleanup()
{
    // removeAll runs before the QTemporaryDir is deleted because the trees hold read-only folders
    // and names that are not UTF-8, which its own removal cannot handle.
    if (m_dir)
        removeAll(m_root);
    delete m_dir;
    m_dir = nullptr;
}

fixtures::CliResult TestCliFolders::run(const QStringList& arguments, const QByteArray& input)
{
    return fixtures::runCli(arguments, input, { m_logEnv });
}

void TestCliFolders::encryptThenDecrypt()
{
    const QByteArray folder = m_root + "/data";
    const QByteArray outside = m_root + "/outside";
    buildRichTree(folder, outside);
    const QStringList before = fixtures::manifest(folder);
    const QStringList structure = nonRegularManifest(folder);
    const QStringList outsideBefore = fixtures::manifest(outside);

    // Without --backup, a successful run leaves no "_bak" folder. The full manifest must differ
    // because file contents change, while the non-regular part must not.
    fixtures::CliResult result = run({ QStringLiteral("encrypt"), arg(folder) });
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!fixtures::exists(folder + "_bak"));
    QVERIFY(fixtures::manifest(folder) != before);
    QCOMPARE(nonRegularManifest(folder), structure); // links, FIFO and folders as they were
    QVERIFY(readBytes(folder + "/sub/b").startsWith("XR4_"));

    // A trailing separator names the same folder.
    result = run({ QStringLiteral("decrypt"), arg(folder + "/") });
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!fixtures::exists(folder + "_xr"));
    QCOMPARE(fixtures::manifest(folder), before);
    // The outside tree is compared too, so links inside the folder must be carried over without
    // touching their targets.
    QCOMPARE(fixtures::manifest(outside), outsideBefore);
}

void TestCliFolders::backupStays()
{
    const QByteArray folder = m_root + "/data";
    makeFolder(folder);
    makeFolder(folder + "/sub");
    writeBytes(folder + "/sub/f", fixtures::randomBytes(1000, 3));
    const QStringList before = fixtures::manifest(folder);
    const fixtures::CliResult result
        = run({ QStringLiteral("encrypt"), QStringLiteral("--backup"), arg(folder) });
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(fixtures::manifest(folder + "_bak"), before);
    QVERIFY(readBytes(folder + "/sub/f").startsWith("XR4_"));
}

// A folder whose only entry is an empty subfolder counts as empty. The tool exits with 1, creates
// no "_bak" and leaves the subfolder in place.
void TestCliFolders::emptyFolder()
{
    const QByteArray folder = m_root + "/hollow";
    makeFolder(folder);
    makeFolder(folder + "/nothing here");
    const fixtures::CliResult result = run({ QStringLiteral("encrypt"), arg(folder) });
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.err.contains("Folder " + folder + " is empty!"));
    QVERIFY(!fixtures::exists(folder + "_bak"));
    QVERIFY(fixtures::exists(folder + "/nothing here"));
}

void TestCliFolders::takenTemporaryFolder_data()
{
    QTest::addColumn<bool>("replace");
    // With stdin piped there is no terminal to ask, so the clash is answered No; --replace answers
    // Yes.
    QTest::newRow("no terminal: No") << false;
    QTest::newRow("--replace: Yes") << true;
}

void TestCliFolders::takenTemporaryFolder()
{
    QFETCH(bool, replace);
    const QByteArray folder = m_root + "/data";
    makeFolder(folder);
    writeBytes(folder + "/f", "plain");
    makeFolder(folder + "_bak");
    writeBytes(folder + "_bak/old", "older backup");
    const QStringList before = fixtures::manifest(folder);

    QStringList arguments { QStringLiteral("encrypt") };
    if (replace)
        arguments.append(QStringLiteral("--replace"));
    arguments.append(arg(folder));
    const fixtures::CliResult result = run(arguments);
    // The clash is reported in both rows. Only the exit code and the state of both folders differ
    // afterwards.
    QVERIFY(result.err.contains("Cannot create folder: " + folder + "_bak. Folder already exists."));
    if (!replace) {
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(fixtures::manifest(folder), before);
        QCOMPARE(readBytes(folder + "_bak/old"), QByteArray("older backup"));
        return;
    }
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!fixtures::exists(folder + "_bak"));
    QVERIFY(readBytes(folder + "/f").startsWith("XR4_"));
}

void TestCliFolders::decryptWithFileThatIsNotEncrypted()
{
    const QByteArray folder = m_root + "/data";
    makeFolder(folder);
    writeBytes(folder + "/plain", "never encrypted");
    writeBytes(folder + "/other", "to be encrypted");
    // Only "other" is encrypted, as a single file. renameNoReplace then gives it a new name, so
    // the folder holds one plain file and one encrypted file.
    QCOMPARE(run({ QStringLiteral("encrypt"), arg(folder + "/other") }).exitCode, 0);
    QCOMPARE(platform::renameNoReplace(folder + "/other", folder + "/enc"), 0);

    const fixtures::CliResult result = run({ QStringLiteral("decrypt"), arg(folder) });
    // The task goes on and completes; the status tells that a file was left as it was.
    QCOMPARE(result.exitCode, 1);
    // The plain file is reported exactly once, and the other file is still decrypted, which shows
    // the task went on past the failure.
    QCOMPARE(result.err.count("Cannot decrypt as the file " + folder + "/plain is not encrypted."), 1);
    QCOMPARE(readBytes(folder + "/plain"), QByteArray("never encrypted"));
    QCOMPARE(readBytes(folder + "/enc"), QByteArray("to be encrypted"));
    QVERIFY(!fixtures::exists(folder + "_xr"));
}

void TestCliFolders::rootIsRefused()
{
    const fixtures::CliResult result = run({ QStringLiteral("encrypt"), QStringLiteral("/") });
    // Exit code 2 keeps this refusal apart from the task failures above, which exit with 1.
    QCOMPARE(result.exitCode, 2);
}

void TestCliFolders::interruptPutsEverythingBack_data()
{
    QTest::addColumn<QString>("signalName");
    QTest::addColumn<int>("exitCode");
    // The expected codes follow the shell convention of 128 plus the signal number: 128 + 2 for
    // SIGINT gives 130, and 128 + 15 for SIGTERM gives 143.
    QTest::newRow("Ctrl-C") << QStringLiteral("INT") << 130;
    QTest::newRow("SIGTERM") << QStringLiteral("TERM") << 143;
}

void TestCliFolders::interruptPutsEverythingBack()
{
    QFETCH(QString, signalName);
    QFETCH(int, exitCode);
    const QByteArray folder = m_root + "/data";
    const QByteArray outside = m_root + "/outside";
    buildRichTree(folder, outside);
    // Enough data that the signal lands while files are being written.
    const QByteArray block = fixtures::randomBytes(1 << 20, 77);
    // 4 folders of 20 files of 1 MiB each add 80 MiB, so the task is still running when the signal
    // arrives.
    for (int n = 0; n < 4; ++n) {
        const QByteArray sub = folder + "/bulk" + QByteArray::number(n);
        makeFolder(sub);
        for (int k = 0; k < 20; ++k)
            writeBytes(sub + "/f" + QByteArray::number(k), block);
    }
    const QStringList before = fixtures::manifest(folder);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XR4_ERROR_LOG"), m_dir->path() + QStringLiteral("/errorlog.txt"));
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("XR4_CLI"), { QStringLiteral("encrypt"), arg(folder) });
    QVERIFY(process.waitForStarted());
    process.write(kKeyLine);
    process.closeWriteChannel();
    // The worker is writing once a result file exists under the selected name.
    QVERIFY(
        QTest::qWaitFor([&] { return fixtures::exists(folder + "_bak") && hasRegularFile(folder); }, 20000));
    // The signal is sent with the system kill command and the child's process id. A zero result
    // means it was delivered.
    QCOMPARE(QProcess::execute(QStringLiteral("kill"),
                               { QStringLiteral("-") + signalName, QString::number(process.processId()) }),
             0);
    QVERIFY(process.waitForFinished(20000));
    // NormalExit shows that the tool caught the signal and exited with its own code, rather than
    // being ended by the signal.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY(process.readAllStandardError().contains("Cancelled; everything was put back as it was."));
    // After cancellation, no "_bak" may remain and the folder's manifest must match the one taken
    // before the run.
    QVERIFY(!fixtures::exists(folder + "_bak"));
    QCOMPARE(fixtures::manifest(folder), before);
}

// Builds a main with a QCoreApplication and no GUI, which is enough for QProcess and
// QTemporaryDir.
QTEST_GUILESS_MAIN(TestCliFolders)
#include "tst_clifolders.moc"
