// Folder tasks on real trees: preparation, the worker's folder loop, completion and the
// roll-back after a cancel.

#include "cipher/keyderivation.h"
#include "common/paths.h"
#include "common/taskkind.h"
#include "folders/foldertask.h"
#include "platform/platform.h"
#include "tests/folders/treefixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/oracle.h"
#include "tests/support/scriptedprompter.h"
#include "worker/errorlog.h"
#include "worker/mythread.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <optional>

using namespace trees;

namespace {

FolderTask taskFor(qint32 kind, const QByteArray& folder)
{
    FolderTask task;
    task.taskKind = kind;
    task.folderPath = folder;
    task.tempFolderPath = temporaryFolderPath(kind, folder);
    return task;
}

// A tree of encrypted files (for decryption tests) and the plain contents they hold.
QHash<QByteArray, QByteArray> buildEncryptedTree(const QByteArray& root, qint32 numericKey)
{
    // Keys are paths relative to root and values are plaintexts, matching the shape regularFiles
    // returns.
    QHash<QByteArray, QByteArray> plain;
    makeFolder(root);
    makeFolder(root + "/sub");
    plain.insert("one", fixtures::randomBytes(800, 21));
    plain.insert("sub/two", fixtures::randomBytes(5000, 22));
    // An empty plaintext is included, so decrypting a file that holds no data is covered.
    plain.insert("sub/three", QByteArray());
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        writeBytes(join(root, it.key()), oracle::encryptedFile(numericKey, it.value()));
    return plain;
}

// A file bound over another name: while bound, that name cannot be unlinked, whoever
// asks.
class BoundFile
{
public:
    BoundFile(const QByteArray& file, const QByteArray& over)
        : m_over(over)
    {
        // m_bound is true only when mount exits with status 0. A failed or unstartable mount
        // leaves it false, and callers skip on that.
        m_bound = QProcess::execute(QStringLiteral("mount"), { QStringLiteral("--bind"), QString::fromLocal8Bit(file),
                                                               QString::fromLocal8Bit(over) })
            == 0;
    }
    ~BoundFile()
    {
        // The lazy unmount runs only for a binding that took, and its outcome is ignored. While
        // the binding holds, the covered name cannot be unlinked.
        if (m_bound)
            (void)QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), QString::fromLocal8Bit(m_over) });
    }
    // Not copyable, so exactly one object unmounts a given binding.
    BoundFile(const BoundFile&) = delete;
    BoundFile& operator=(const BoundFile&) = delete;
    bool isBound() const { return m_bound; }

private:
    // The covered path, kept so the destructor can unmount it.
    QByteArray m_over;
    bool m_bound = false;
};

} // namespace

class TestFolderTask : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void encryptAndDecryptGiveBackTheTree();
    void emptyTreeIsRefused();
    void takenTemporaryFolder_data();
    void takenTemporaryFolder();
    void backupKeptOrRemoved_data();
    void backupKeptOrRemoved();
    void decryptLeavesFilesThatAreNotEncrypted();
    void rollBackPutsRestoredOriginalsBack();
    void rollBackAfterStoppingTheWorker();
    void rollBackThatCannotPutEverythingBackSaysWhere();
    void unrestoredFileKeepsTheTemporaryFolder();
    void deepTreeLosesOnlyWhatWasCarriedOver_data();
    void deepTreeLosesOnlyWhatWasCarriedOver();

private:
    QTemporaryDir* m_dir = nullptr;
    QByteArray m_root;
    QByteArray m_log;
    // One key serves both the worker and the oracle, so results can be compared byte for byte.
    qint32 m_key = deriveNumericKey("Secret42");
};

void TestFolderTask::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_root = QFile::encodeName(m_dir->path());
    m_log = m_root + "/errorlog.txt";
    setErrorLogPath(QFile::decodeName(m_log));
}

void TestFolderTask::cleanup()
{
    setErrorLogPath(QString());
    // Read-only folders would keep the temporary folder from going.
    removeAll(m_root);
    delete m_dir;
    m_dir = nullptr;
}

void TestFolderTask::encryptAndDecryptGiveBackTheTree()
{
    const QByteArray folder = m_root + "/data";
    const QByteArray outside = m_root + "/outside";
    buildRichTree(folder, outside);
    // A read-only top folder: the task still writes into its mirror.
    QCOMPARE(platform::setMode(folder, 0555), 0);
    const QStringList original = fixtures::manifest(folder);
    const QStringList outsideBefore = fixtures::manifest(outside);
    const QHash<QByteArray, QByteArray> plain = regularFiles(folder);
    // Records the folders, links and FIFO, which the round trip must leave exactly as they were.
    const QStringList structure = nonRegularManifest(folder);

    // Encrypt.
    ScriptedPrompter prompter;
    FolderTask task = taskFor(EncryptFolder, folder);
    QVERIFY(prepareFolderTask(task, prompter));
    QCOMPARE(task.destinationPaths.size(), plain.size());
    QCOMPARE(task.sourcePaths.size(), task.destinationPaths.size());
    for (qsizetype k = 0; k < task.destinationPaths.size(); ++k) {
        QVERIFY(task.destinationPaths.at(k).startsWith(folder + '/'));
        // Each source is the temporary folder plus the destination's part below folder, leading
        // slash kept. With folder "/t/data", "/t/data/sub/b" pairs with "/t/data_bak/sub/b".
        QCOMPARE(task.sourcePaths.at(k),
                 task.tempFolderPath + task.destinationPaths.at(k).mid(folder.size()));
    }
    // Before the worker starts: the same folders, the links and the FIFO, and no file.
    QCOMPARE(regularFiles(folder).size(), 0);
    {
        MyThread worker;
        EventLog events;
        // The fourth argument is the backup flag, which is off for the encryption pass.
        runWorker(worker, task, m_key, false, events, prompter);
        QCOMPARE(events.steps, 100);
        QCOMPARE(events.finals, 1);
        QVERIFY(!events.closeOnFinal);
        QStringList expected;
        for (const QByteArray& path : task.destinationPaths)
            expected.append(displayPath(path));
        // The worker announces each file by its display path, in the order of destinationPaths.
        QCOMPARE(events.announcements, expected);
        const FolderCompletion completion
            = completeFolderTask(task, false, worker.unrestoredInputs(), prompter);
        // Without a backup and with nothing unrestored, completion removes the temporary folder
        // and reports no failures.
        QVERIFY(!completion.temporaryFolderKept);
        QCOMPARE(completion.failedFiles, 0);
    }
    QVERIFY(!fixtures::exists(task.tempFolderPath));
    QCOMPARE(prompter.texts(), QStringList());
    platform::FileStatus top;
    QCOMPARE(platform::statusOf(folder, top), 0);
    QCOMPARE(top.mode, quint32(0555));

    // Every file is byte for byte what encrypting it alone gives; everything else is as
    // it was, links with their targets and folders with their bits.
    const QHash<QByteArray, QByteArray> encrypted = regularFiles(folder);
    QCOMPARE(encrypted.size(), plain.size());
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        QVERIFY2(encrypted.value(it.key()) == oracle::encryptedFile(m_key, it.value()), it.key().constData());
    QCOMPARE(nonRegularManifest(folder), structure);
    QCOMPARE(fixtures::manifest(outside), outsideBefore);

    // Decrypt.
    FolderTask back = taskFor(DecryptFolder, folder);
    QVERIFY(prepareFolderTask(back, prompter));
    // The "_bak" folder from the encryption pass is already gone, and decryption uses its own
    // "_xr" name.
    QCOMPARE(back.tempFolderPath, folder + "_xr");
    {
        MyThread worker;
        EventLog events;
        // The backup flag is on here, but decryption ignores it (see backupKeptOrRemoved_data), so
        // the "_xr" folder still goes.
        runWorker(worker, back, m_key, true, events, prompter);
        QCOMPARE(events.steps, 100);
        const FolderCompletion completion
            = completeFolderTask(back, true, worker.unrestoredInputs(), prompter);
        QVERIFY(!completion.temporaryFolderKept);
    }
    QVERIFY(!fixtures::exists(back.tempFolderPath));
    // The full manifest, contents and modes included, matches the snapshot taken before
    // encryption.
    QCOMPARE(fixtures::manifest(folder), original);
    QCOMPARE(fixtures::manifest(outside), outsideBefore);
    QCOMPARE(prompter.texts(), QStringList());
    // Neither pass logged anything.
    QCOMPARE(fixtures::readLog(QFile::decodeName(m_log)), QByteArray());
}

void TestFolderTask::emptyTreeIsRefused()
{
    const QByteArray folder = m_root + "/hollow";
    // The tree has folders, a link and a FIFO but no regular file, so preparation has nothing to
    // list.
    makeFolder(folder);
    makeFolder(folder + "/a");
    makeFolder(folder + "/a/b");
    makeLink("/etc/hostname", folder + "/a/link");
    makeFifo(folder + "/fifo");
    const QStringList before = fixtures::manifest(folder);

    ScriptedPrompter prompter;
    FolderTask task = taskFor(EncryptFolder, folder);
    // Refused with a single information prompt. Neither the tree nor the temporary folder's
    // location is touched.
    QVERIFY(!prepareFolderTask(task, prompter));
    QCOMPARE(prompter.requests().size(), 1);
    QCOMPARE(prompter.requests().first().icon, PromptIcon::Information);
    QCOMPARE(prompter.texts().first(),
             QStringLiteral("Folder ") + displayPath(folder) + QStringLiteral(" is empty!"));
    QCOMPARE(fixtures::manifest(folder), before);
    QVERIFY(!fixtures::exists(task.tempFolderPath));
    QCOMPARE(fixtures::readLog(QFile::decodeName(m_log)), QByteArray());
}

void TestFolderTask::takenTemporaryFolder_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<bool>("replace");
    QTest::newRow("encrypt, Yes") << qint32(EncryptFolder) << true;
    QTest::newRow("encrypt, No") << qint32(EncryptFolder) << false;
    QTest::newRow("decrypt, Yes") << qint32(DecryptFolder) << true;
    QTest::newRow("decrypt, No") << qint32(DecryptFolder) << false;
}

void TestFolderTask::takenTemporaryFolder()
{
    QFETCH(qint32, kind);
    QFETCH(bool, replace);
    const QByteArray folder = m_root + "/data";
    const QHash<QByteArray, QByteArray> plain = buildEncryptedTree(folder, m_key);
    const QByteArray temp = folder + (kind == EncryptFolder ? "_bak" : "_xr");
    makeFolder(temp);
    makeFolder(temp + "/old");
    writeBytes(temp + "/old/file", "an older backup");
    const QStringList folderBefore = fixtures::manifest(folder);
    const QStringList tempBefore = fixtures::manifest(temp);

    ScriptedPrompter prompter;
    prompter.setNextAnswer(replace ? PromptAnswer::Yes : PromptAnswer::No);
    FolderTask task = taskFor(kind, folder);
    QCOMPARE(task.tempFolderPath, temp);
    // prepareFolderTask returns the answer given to the replace question.
    QCOMPARE(prepareFolderTask(task, prompter), replace);

    QCOMPARE(prompter.requests().size(), 1);
    const PromptRequest question = prompter.requests().first();
    QCOMPARE(question.buttons, PromptButtons::YesNo);
    QCOMPARE(question.icon, PromptIcon::Warning);
    QCOMPARE(question.text,
             QStringLiteral("Cannot create folder: ") + displayPath(temp)
                 + QStringLiteral(". Folder already exists."));
    QCOMPARE(question.informativeText, QStringLiteral("Do you want to replace that folder?"));
    const QByteArray log = fixtures::readLog(QFile::decodeName(m_log));
    // The failed rename is logged under the selected folder, with the platform's already-exists
    // code.
    QVERIFY(log.contains("File: " + folder + "\nError: Unable to rename folder.\nError code:"
                         + QByteArray::number(platform::alreadyExistsError())));

    // On No, both the tree and the older folder stay exactly as they were.
    if (!replace) {
        QCOMPARE(fixtures::manifest(folder), folderBefore);
        QCOMPARE(fixtures::manifest(temp), tempBefore);
        return;
    }
    QVERIFY(!fixtures::exists(temp + "/old"));
    MyThread worker;
    EventLog events;
    runWorker(worker, task, m_key, false, events, prompter);
    (void)completeFolderTask(task, false, worker.unrestoredInputs(), prompter);
    QVERIFY(!fixtures::exists(temp));
    const QHash<QByteArray, QByteArray> result = regularFiles(folder);
    for (auto it = plain.cbegin(); it != plain.cend(); ++it) {
        // The tree already holds encrypted files, so encrypting it again gives a second layer.
        // Decrypting gives the plaintexts back.
        const QByteArray expected = kind == EncryptFolder
            ? oracle::encryptedFile(m_key, oracle::encryptedFile(m_key, it.value()))
            : it.value();
        QCOMPARE(result.value(it.key()), expected);
    }
}

void TestFolderTask::backupKeptOrRemoved_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("kept");
    QTest::newRow("encrypt without backup") << qint32(EncryptFolder) << false << false;
    QTest::newRow("encrypt with backup") << qint32(EncryptFolder) << true << true;
    QTest::newRow("decrypt, backup ignored") << qint32(DecryptFolder) << true << false;
}

void TestFolderTask::backupKeptOrRemoved()
{
    QFETCH(qint32, kind);
    QFETCH(bool, backup);
    QFETCH(bool, kept);
    const QByteArray folder = m_root + "/data";
    buildEncryptedTree(folder, m_key);
    // A read-only subfolder and a relative link make the backup comparison cover folder bits and
    // links, not only file contents.
    makeFolder(folder + "/ro", 0555);
    makeLink("sub/two", folder + "/link");
    const QStringList before = fixtures::manifest(folder);

    ScriptedPrompter prompter;
    FolderTask task = taskFor(kind, folder);
    QVERIFY(prepareFolderTask(task, prompter));
    MyThread worker;
    EventLog events;
    runWorker(worker, task, m_key, backup, events, prompter);
    const FolderCompletion completion = completeFolderTask(task, backup, worker.unrestoredInputs(), prompter);
    // The flag stays false even when the backup remains on disk. Whether the folder exists is
    // checked separately on the next line.
    QVERIFY(!completion.temporaryFolderKept);
    QCOMPARE(fixtures::exists(task.tempFolderPath), kept);
    // The backup is the tree as it was, links and folder bits included.
    if (kept)
        QCOMPARE(fixtures::manifest(task.tempFolderPath), before);
    QCOMPARE(prompter.texts(), QStringList());
}

void TestFolderTask::decryptLeavesFilesThatAreNotEncrypted()
{
    const QByteArray folder = m_root + "/data";
    const QHash<QByteArray, QByteArray> plain = buildEncryptedTree(folder, m_key);
    writeBytes(folder + "/notes.txt", "never encrypted");
    // An eight-byte file is also rejected as not encrypted.
    writeBytes(folder + "/sub/tiny", "abcdefgh");

    ScriptedPrompter prompter;
    FolderTask task = taskFor(DecryptFolder, folder);
    QVERIFY(prepareFolderTask(task, prompter));
    MyThread worker;
    EventLog events;
    runWorker(worker, task, m_key, false, events, prompter);
    QCOMPARE(events.steps, 100);
    QCOMPARE(events.finals, 1);
    const FolderCompletion completion = completeFolderTask(task, false, worker.unrestoredInputs(), prompter);
    // Both plain files count as failures. Completion still removes the temporary folder, because
    // their originals went back into the tree.
    QCOMPARE(completion.failedFiles, 2);
    QVERIFY(!completion.temporaryFolderKept);
    QVERIFY(!fixtures::exists(task.tempFolderPath));

    QStringList texts = prompter.texts();
    // Sorted, because the order of the two prompts is not asserted.
    texts.sort();
    QCOMPARE(texts,
             QStringList({ QStringLiteral("Cannot decrypt as the file ") + displayPath(folder + "/notes.txt")
                               + QStringLiteral(" is not encrypted."),
                           QStringLiteral("Cannot decrypt as the file ") + displayPath(folder + "/sub/tiny")
                               + QStringLiteral(" is not encrypted.") }));
    // Files that could not be decrypted keep their original bytes.
    QCOMPARE(readBytes(folder + "/notes.txt"), QByteArray("never encrypted"));
    QCOMPARE(readBytes(folder + "/sub/tiny"), QByteArray("abcdefgh"));
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        QCOMPARE(readBytes(join(folder, it.key())), it.value());
}

// A failed job puts its original back under the selected folder, where it is then the
// only copy: the roll-back must move it back, never delete it with the partial results.
void TestFolderTask::rollBackPutsRestoredOriginalsBack()
{
    const QByteArray folder = m_root + "/data";
    const QByteArray outside = m_root + "/outside";
    buildRichTree(folder, outside);
    // Mode 0751 is checked after the roll-back, so restoring the tree must keep the top folder's
    // bits.
    QCOMPARE(platform::setMode(folder, 0751), 0);
    const QStringList before = fixtures::manifest(folder);

    ScriptedPrompter prompter;
    FolderTask task = taskFor(EncryptFolder, folder);
    QVERIFY(prepareFolderTask(task, prompter));
    // What a cancel can find: a finished result, a partly written one, and an original
    // that its failed job put back.
    writeBytes(folder + "/plain.txt", "XR4_finished");
    writeBytes(folder + "/sub/b", "XR4_part");
    QCOMPARE(platform::renameNoReplace(task.tempFolderPath + "/.dotfolder/inner/deep.bin",
                                       folder + "/.dotfolder/inner/deep.bin"),
             0);

    // Success requires the results to be discarded, the originals moved back from the temporary
    // folder, and the one already in place kept.
    QVERIFY(rollBackFolderTask(task, prompter));
    QCOMPARE(fixtures::manifest(folder), before);
    QVERIFY(!fixtures::exists(task.tempFolderPath));
    QCOMPARE(prompter.texts(), QStringList());
    platform::FileStatus status;
    QCOMPARE(platform::statusOf(folder, status), 0);
    QCOMPARE(status.mode, quint32(0751));
}

void TestFolderTask::rollBackAfterStoppingTheWorker()
{
    const QByteArray folder = m_root + "/data";
    const QByteArray outside = m_root + "/outside";
    buildRichTree(folder, outside);
    // Five large files are added to the rich tree, so the worker has substantial data left to
    // process after its first output appears.
    for (int n = 0; n < 5; ++n)
        writeBytes(folder + "/sub/big" + QByteArray::number(n), fixtures::randomBytes(300000, 40 + n));
    const QStringList before = fixtures::manifest(folder);

    ScriptedPrompter prompter;
    FolderTask task = taskFor(EncryptFolder, folder);
    QVERIFY(prepareFolderTask(task, prompter));

    MyThread worker;
    EventLog events;
    // The worker is set up by hand rather than through runWorker, so it can be paused before it
    // starts.
    worker.taskKind = task.taskKind;
    worker.numericKey = m_key;
    worker.totalSize = task.totalSize;
    worker.setPathLists(task.destinationPaths, task.sourcePaths);
    worker.setReceiver(&events);
    worker.setPrompter(&prompter);
    // Paused from the start: the worker stops at its first pause point, with the first
    // non-empty file's output open and partly written.
    worker.pause();
    worker.start();
    // Waits up to ten seconds for the first output to appear under the folder, then stops the
    // worker mid-run.
    QVERIFY(QTest::qWaitFor([&] { return hasRegularFile(folder); }, 10000));
    worker.terminate();
    QVERIFY(worker.isFinished());
    // done stays false, so the task never completed normally.
    QVERIFY(!worker.done);

    QVERIFY(rollBackFolderTask(task, prompter));
    QCOMPARE(fixtures::manifest(folder), before);
    QVERIFY(!fixtures::exists(task.tempFolderPath));
}

void TestFolderTask::rollBackThatCannotPutEverythingBackSaysWhere()
{
    const QByteArray folder = m_root + "/data";
    makeFolder(folder);
    makeFolder(folder + "/sub");
    writeBytes(folder + "/file", "original");

    ScriptedPrompter prompter;
    FolderTask task = taskFor(EncryptFolder, folder);
    QVERIFY(prepareFolderTask(task, prompter));
    // The original, put back by a failed job, and a temporary folder in which the name of
    // the mirrored folder is now taken by a file: the mirrored folder cannot go.
    QCOMPARE(platform::renameNoReplace(task.tempFolderPath + "/file", folder + "/file"), 0);
    QCOMPARE(platform::removeDirectory(task.tempFolderPath + "/sub"), 0);
    // A file now occupies the name of the mirrored subfolder, so the roll-back cannot clear the
    // temporary folder.
    writeBytes(task.tempFolderPath + "/sub", "in the way");

    // The roll-back reports failure and shows one critical prompt naming both the selected folder
    // and the temporary folder.
    QVERIFY(!rollBackFolderTask(task, prompter));
    QCOMPARE(prompter.requests().size(), 1);
    const PromptRequest told = prompter.requests().first();
    QCOMPARE(told.icon, PromptIcon::Critical);
    QVERIFY(told.text.contains(displayPath(folder)));
    QVERIFY(told.informativeText.contains(displayPath(task.tempFolderPath)));
    // Nothing is lost: the original went back into the temporary folder.
    QCOMPARE(readBytes(task.tempFolderPath + "/file"), QByteArray("original"));
    // The selected folder's subfolder also remains, and its removal failure is logged.
    QVERIFY(fixtures::exists(folder + "/sub"));
    QVERIFY(fixtures::readLog(QFile::decodeName(m_log))
                .contains("File: " + folder + "\nError: Unable to remove folder.\n"));
}

void TestFolderTask::unrestoredFileKeepsTheTemporaryFolder()
{
    const QByteArray folder = m_root + "/data";
    makeFolder(folder);
    writeBytes(folder + "/good", fixtures::randomBytes(300, 30));
    writeBytes(folder + "/blocked", "the only copy");

    ScriptedPrompter prompter;
    FolderTask task = taskFor(EncryptFolder, folder);
    QVERIFY(prepareFolderTask(task, prompter));
    // Something takes the result's name: the job cannot write it nor put the original back.
    writeBytes(folder + "/blocked", "in the way");
    MyThread worker;
    EventLog events;
    runWorker(worker, task, m_key, false, events, prompter);
    // Only the temporary-side path of the blocked file is reported. The other file's job went
    // through.
    QCOMPARE(worker.unrestoredInputs(), PathList { task.tempFolderPath + "/blocked" });

    const FolderCompletion completion = completeFolderTask(task, false, worker.unrestoredInputs(), prompter);
    // The only copy keeps the temporary folder alive, and completion counts one failure. It still
    // removes the other file's source.
    QVERIFY(completion.temporaryFolderKept);
    QCOMPARE(completion.failedFiles, 1);
    QCOMPARE(readBytes(task.tempFolderPath + "/blocked"), QByteArray("the only copy"));
    QVERIFY(!fixtures::exists(task.tempFolderPath + "/good"));
    // The last prompt is a warning that names the temporary folder. The log names both that folder
    // and the file kept in it.
    const PromptRequest told = prompter.requests().last();
    QCOMPARE(told.icon, PromptIcon::Warning);
    QVERIFY(told.text.contains(displayPath(task.tempFolderPath)));
    const QByteArray log = fixtures::readLog(QFile::decodeName(m_log));
    QVERIFY(log.contains("File: " + task.tempFolderPath
                         + "\nError: Unable to remove temporary folder on completion.\n"));
    QVERIFY(log.contains("File: " + task.tempFolderPath + "/blocked\n"));
}

void TestFolderTask::deepTreeLosesOnlyWhatWasCarriedOver_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("resultLost");
    QTest::newRow("every source can go") << false << false;
    QTest::newRow("one source cannot go") << true << false;
    QTest::newRow("one result is gone") << false << true;
}

// Many files per folder over several levels, a failed job here and there, and possibly
// one source that stays among the hundreds that go around it: its unlink fails, or its
// result vanished after its job.
void TestFolderTask::deepTreeLosesOnlyWhatWasCarriedOver()
{
    QFETCH(bool, busy);
    QFETCH(bool, resultLost);
    const QByteArray folder = m_root + "/data";
    // The empty entry is the top folder itself, so seven folders with forty files each give 280
    // encrypted files.
    const QList<QByteArray> folders { "", "a", "a/b", "a/b/c", "a/b/c/d", "e", "e/f" };
    QHash<QByteArray, QByteArray> plain;
    for (const QByteArray& relative : folders) {
        makeFolder(join(folder, relative));
        for (int n = 0; n < 40; ++n) {
            const QByteArray name = join(relative, "file" + QByteArray::number(n));
            plain.insert(name, fixtures::randomBytes(64 + n, quint32(plain.size())));
            writeBytes(join(folder, name), oracle::encryptedFile(m_key, plain.value(name)));
        }
    }
    // Their jobs fail and put them back: they are no longer in the temporary folder.
    const QList<QByteArray> notEncrypted { "a/b/c/d/plain", "e/plain" };
    for (const QByteArray& name : notEncrypted)
        writeBytes(join(folder, name), "never encrypted");

    ScriptedPrompter prompter;
    FolderTask task = taskFor(DecryptFolder, folder);
    QVERIFY(prepareFolderTask(task, prompter));
    MyThread worker;
    EventLog events;
    runWorker(worker, task, m_key, false, events, prompter);
    // The two failed jobs put their originals back, so nothing is left unrestored.
    QCOMPARE(worker.unrestoredInputs(), PathList());

    const QByteArray stuck = task.tempFolderPath + "/a/b/c/file17";
    // This file is bound over the stuck source, so unlinking that source fails with EBUSY.
    const QByteArray stand = m_root + "/stand-in";
    writeBytes(stand, "bound");
    std::optional<BoundFile> binding;
    if (busy) {
        binding.emplace(stand, stuck);
        if (!binding->isBound())
            QSKIP("binding a file over another needs root");
    }
    if (resultLost) {
        // With its result gone, the source has nothing carried over into the tree and must stay.
        // It is also dropped from plain so the loop below does not expect it.
        QCOMPARE(platform::removeFile(folder + "/a/b/c/file17"), 0);
        plain.remove("a/b/c/file17");
    }
    // What the jobs logged is not what this test looks at.
    (void)QFile::remove(QFile::decodeName(m_log));
    // The prompt count before completion, so the number of prompts completion adds can be checked.
    const qsizetype told = prompter.requests().size();

    const FolderCompletion completion = completeFolderTask(task, false, worker.unrestoredInputs(), prompter);
    QCOMPARE(completion.failedFiles, notEncrypted.size());
    // Both extra cases keep the temporary folder. The two not-encrypted files are counted as
    // failures in every case.
    QCOMPARE(completion.temporaryFolderKept, busy || resultLost);
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        QCOMPARE(readBytes(join(folder, it.key())), it.value());
    for (const QByteArray& name : notEncrypted)
        QCOMPARE(readBytes(join(folder, name)), QByteArray("never encrypted"));

    // In the clean case completion removes everything, logs nothing and asks nothing.
    if (!busy && !resultLost) {
        QVERIFY(!fixtures::exists(task.tempFolderPath));
        QCOMPARE(fixtures::readLog(QFile::decodeName(m_log)), QByteArray());
        QCOMPARE(prompter.requests().size(), told);
        return;
    }
    // Only the source that could not go stays, with the folders that hold it.
    QCOMPARE(regularFiles(task.tempFolderPath).keys(), QList<QByteArray> { "a/b/c/file17" });
    QStringList keptFolders;
    for (const QString& line : nonRegularManifest(task.tempFolderPath))
        keptFolders.append(line.section(QLatin1Char(' '), 0, 0));
    QCOMPARE(keptFolders, QStringList({ QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c") }));
    const QByteArray unlinkFailure
        = "\nFile: " + stuck + "\nError: Unable to remove file.\nError code:" + QByteArray::number(EBUSY) + "\n";
    // Both cases end with the same two entries: one for the temporary folder and one for the file
    // kept in it. Only the busy case starts with the unlink failure.
    QCOMPARE(fixtures::readLog(QFile::decodeName(m_log)),
             (busy ? unlinkFailure : QByteArray()) + "\nFile: " + task.tempFolderPath + "\nError: Unable to remove temporary folder on completion.\n\n"
                 + "\nFile: " + stuck + "\nError: Not carried over into the result; kept in the temporary folder.\n\n");
    QCOMPARE(prompter.requests().size(), told + 1);
    QCOMPARE(prompter.requests().last().icon, PromptIcon::Warning);
    // Unmounting here lets the later removeAll in cleanup unlink the covered file.
    binding.reset();
}

QTEST_GUILESS_MAIN(TestFolderTask)
#include "tst_foldertask.moc"
