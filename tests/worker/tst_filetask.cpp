/*
 * Tests the step that renames a selected file to a temporary name before a task, and the roll-back
 * that puts it back after a cancel. Each test checks three things: the files left on disk, the
 * requests recorded by a ScriptedPrompter, and the text appended to the error log. init() gives
 * every test a fresh temporary directory and points the error log and the task journal into it, so
 * no state passes from one test to the next. The prompter answers from a preset answer, so one
 * scenario can be driven to both its Yes and its No outcome.
 */
#include "common/taskkind.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/scriptedprompter.h"
#include "tests/support/taskharness.h"
#include "worker/errorlog.h"
#include "worker/taskjournal.h"
#include "worker/filetask.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using fixtures::exists;
using fixtures::readFile;
using fixtures::writeFile;

// Moving the selected file aside before a task, and putting it back after a cancel.
class TestFileTask : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function; replacing m_dir destroys the previous
    // QTemporaryDir, which removes that directory with its files.
    void init();
    void temporaryNames();
    void movesAsideWithoutQuestion();
    void takenNameAnsweredNo();
    void takenNameAnsweredYes();
    void takenNameThatCannotBeRemoved();
    void vanishedFile();
    void readOnlyFileSystem();
    void nameTooLongForTemporarySuffix();
    void rollBackRemovesPartialResult();
    void rollBackBeforeAnyOutput();
    void rollBackThatCannotFinishSaysWhere();

private:
    // Builds a byte path inside the test directory using the file system's encoding, the form of
    // path that moveSourceAside and rollBackFileTask take.
    QByteArray file(const char* name) const { return QFile::encodeName(m_dir->path()) + '/' + name; }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_log;
};

void TestFileTask::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_log = m_dir->filePath(QStringLiteral("errorlog.txt"));
    setErrorLogPath(m_log);
    TaskJournal::instance().setFolder(QFile::encodeName(m_dir->filePath(QStringLiteral("journal"))));
}

void TestFileTask::temporaryNames()
{
    // The suffix depends on the task kind: encrypting keeps the original as ".bak", decrypting as
    // ".xr". The recovery tests rely on the same mapping.
    QCOMPARE(temporaryFilePath(EncryptFile, "/d/report.doc"), QByteArray("/d/report.doc.bak"));
    QCOMPARE(temporaryFilePath(DecryptFile, "/d/report.doc"), QByteArray("/d/report.doc.xr"));
}

void TestFileTask::movesAsideWithoutQuestion()
{
    const QByteArray path = file("report.doc");
    writeFile(path, "content");
    ScriptedPrompter prompter;
    // With the temporary name free, the rename needs no question and writes nothing to the log.
    QVERIFY(moveSourceAside(path, path + ".bak", prompter));
    QVERIFY(!exists(path));
    QCOMPARE(readFile(path + ".bak"), QByteArray("content"));
    QVERIFY(prompter.requests().isEmpty());
    QVERIFY(fixtures::readLog(m_log).isEmpty());
}

void TestFileTask::takenNameAnsweredNo()
{
    const QByteArray path = file("report.doc");
    writeFile(path, "mine");
    writeFile(path + ".bak", "older");
    ScriptedPrompter prompter;
    prompter.setNextAnswer(PromptAnswer::No);
    // Declining leaves both files untouched and the call returns false. The failed rename of the
    // source is logged, with code 17, before the question is asked.
    QVERIFY(!moveSourceAside(path, path + ".bak", prompter));
    QCOMPARE(readFile(path), QByteArray("mine"));
    QCOMPARE(readFile(path + ".bak"), QByteArray("older"));
    QCOMPARE(prompter.requests().size(), 1);
    const PromptRequest question = prompter.requests().first();
    QCOMPARE(question.icon, PromptIcon::Warning);
    QCOMPARE(question.buttons, PromptButtons::YesNo);
    QCOMPARE(question.text, QStringLiteral("Cannot create file: ") + QFile::decodeName(path) + QStringLiteral(".bak. File already exists."));
    QCOMPARE(question.informativeText, QStringLiteral("Do you want to replace that file?"));
    QCOMPARE(fixtures::readLog(m_log), "\nFile: " + path + "\nError: Unable to rename file.\nError code:17\n");
}

void TestFileTask::takenNameAnsweredYes()
{
    const QByteArray path = file("report.doc");
    writeFile(path, "mine");
    writeFile(path + ".xr", "older");
    ScriptedPrompter prompter;
    prompter.setNextAnswer(PromptAnswer::Yes);
    // After Yes, the older file under the temporary name is replaced by the source, and the first
    // failed rename stays in the log.
    QVERIFY(moveSourceAside(path, path + ".xr", prompter));
    QVERIFY(!exists(path));
    QCOMPARE(readFile(path + ".xr"), QByteArray("mine"));
    QCOMPARE(prompter.requests().size(), 1);
    QVERIFY(fixtures::readLog(m_log).contains("Error code:17"));
}

void TestFileTask::takenNameThatCannotBeRemoved()
{
    const QByteArray path = file("report.doc");
    writeFile(path, "mine");
    // A non-empty directory holds the temporary name, so it cannot be removed even after Yes. That
    // gives two requests: the replace question, then a critical box.
    QVERIFY(QDir().mkpath(QFile::decodeName(path + ".bak/inside")));
    ScriptedPrompter prompter;
    prompter.setNextAnswer(PromptAnswer::Yes);
    QVERIFY(!moveSourceAside(path, path + ".bak", prompter));
    QCOMPARE(readFile(path), QByteArray("mine"));
    QVERIFY(exists(path + ".bak/inside"));
    QCOMPARE(prompter.requests().size(), 2);
    const PromptRequest box = prompter.requests().last();
    QCOMPARE(box.icon, PromptIcon::Critical);
    QCOMPARE(box.text, QStringLiteral("Unable to remove file: ") + QFile::decodeName(path) + QStringLiteral(".bak"));
    QCOMPARE(box.informativeText, QStringLiteral("Please remove the file yorself and try again."));
    const QByteArray log = fixtures::readLog(m_log);
    // This entry names the temporary path, not the source, with its own message and code.
    QVERIFY(log.contains("File: " + path + ".bak\nError: Unable to remove existing backup file.\nError code:21"));
}

void TestFileTask::vanishedFile()
{
    const QByteArray path = file("gone.doc");
    ScriptedPrompter prompter;
    // Nothing exists at path, so there is no replace question: one unrecoverable-error box, and a
    // rename failure logged with code 2.
    QVERIFY(!moveSourceAside(path, path + ".bak", prompter));
    QCOMPARE(prompter.texts(), QStringList { QStringLiteral("An unrecoverable error has occured while creating file:")
                                             + QFile::decodeName(path) + QStringLiteral(".bak") });
    QCOMPARE(prompter.requests().first().informativeText, QStringLiteral("Cannot complete the task!"));
    QCOMPARE(fixtures::readLog(m_log), "\nFile: " + path + "\nError: Unable to rename file.\nError code:2\n");
}

void TestFileTask::readOnlyFileSystem()
{
    const QByteArray mountPoint = file("ro");
    QVERIFY(QDir().mkdir(QFile::decodeName(mountPoint)));
    // ScratchMount mounts a small file system at mountPoint. Without the rights to mount, the test
    // is skipped instead of failing.
    ScratchMount mount(mountPoint, "1m");
    if (!mount.isMounted())
        QSKIP("mounting a file system needs root");
    const QByteArray path = mountPoint + "/f";
    writeFile(path, "kept");
    // The file is written first, then the mount becomes read-only, so only the rename itself can
    // fail.
    QVERIFY(mount.makeReadOnly());
    ScriptedPrompter prompter;
    QVERIFY(!moveSourceAside(path, path + ".bak", prompter));
    QCOMPARE(readFile(path), QByteArray("kept"));
    QVERIFY(fixtures::readLog(m_log).contains("Error code:30"));
    QCOMPARE(prompter.requests().size(), 1);
}

void TestFileTask::nameTooLongForTemporarySuffix()
{
    // 253 characters fit; with ".bak" the name is longer than a file system allows.
    const QByteArray path = file("") + QByteArray(253, 'n');
    writeFile(path, "kept");
    platform::FileStatus before;
    // The inode is read before and after the attempt to prove the file was neither moved away nor
    // rewritten under the same name.
    QCOMPARE(platform::statusOf(path, before), 0);
    ScriptedPrompter prompter;
    QVERIFY(!moveSourceAside(path, path + ".bak", prompter));
    platform::FileStatus after;
    QCOMPARE(platform::statusOf(path, after), 0);
    QCOMPARE(after.inode, before.inode);
    QCOMPARE(readFile(path), QByteArray("kept"));
    QVERIFY(prompter.texts().first().startsWith(QStringLiteral("An unrecoverable error has occured while creating file:")));
    QVERIFY(fixtures::readLog(m_log).contains("Error code:36"));
    // A move that fails leaves no journal entry, so this attempt is never later reported as an
    // interrupted task.
    QVERIFY(TaskJournal::instance().interruptedEntries().isEmpty());
}

void TestFileTask::rollBackRemovesPartialResult()
{
    const QByteArray path = file("f");
    writeFile(path + ".bak", "original");
    // The selected name holds partial output. The roll-back deletes it and renames ".bak" back,
    // with no prompt and no log.
    writeFile(path, "XR4_partial");
    ScriptedPrompter prompter;
    QVERIFY(rollBackFileTask(path, path + ".bak", prompter));
    QCOMPARE(readFile(path), QByteArray("original"));
    QVERIFY(!exists(path + ".bak"));
    QVERIFY(prompter.requests().isEmpty());
    QVERIFY(fixtures::readLog(m_log).isEmpty());
}

void TestFileTask::rollBackBeforeAnyOutput()
{
    const QByteArray path = file("f");
    writeFile(path + ".xr", "original");
    ScriptedPrompter prompter;
    // Nothing exists under the selected name, so deleting the partial output fails with code 2.
    // That failure is logged but does not stop the rename back.
    QVERIFY(rollBackFileTask(path, path + ".xr", prompter));
    QCOMPARE(readFile(path), QByteArray("original"));
    QCOMPARE(fixtures::readLog(m_log), "\nFile: " + path + ".xr\nError: Unable to remove temporary file.\nError code:2\n");
}

void TestFileTask::rollBackThatCannotFinishSaysWhere()
{
    // Something the roll-back must not delete holds the name: the original stays under
    // its temporary name and the user is told so.
    const QByteArray path = file("f");
    writeFile(path + ".bak", "original");
    QVERIFY(QDir().mkpath(QFile::decodeName(path + "/other")));
    ScriptedPrompter prompter;
    // A directory with content holds the selected name. The roll-back neither deletes it nor
    // overwrites it, and returns false.
    QVERIFY(!rollBackFileTask(path, path + ".bak", prompter));
    QCOMPARE(readFile(path + ".bak"), QByteArray("original"));
    QCOMPARE(prompter.requests().size(), 1);
    QCOMPARE(prompter.requests().first().informativeText,
             QStringLiteral("The original file is kept as: ") + QFile::decodeName(path + ".bak"));
    QVERIFY(fixtures::readLog(m_log).contains("Error: Unable to rename file.\nError code:17"));
}

QTEST_GUILESS_MAIN(TestFileTask)
#include "tst_filetask.moc"
