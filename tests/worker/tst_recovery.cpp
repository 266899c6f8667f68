/*
 * Tests finding and repairing tasks that a process left in the task journal when it died.
 * abandonTask reproduces such a process with a second TaskJournal over the same folder. It records
 * the start, optionally renames, writes output and marks the result durable, then lets that
 * journal object go out of scope without calling finish. findInterruptedTasks classifies each
 * leftover entry into an action, and recoverInterruptedTask or offerRecovery carries it out. The
 * tests then check files, prompts and the remaining entries. Other cases check that a live task is
 * not reported, and that files changed since the crash are never deleted.
 */
#include "common/taskkind.h"
#include "platform/platform.h"
#include "tests/support/fixtures.h"
#include "tests/support/scriptedprompter.h"
#include "worker/errorlog.h"
#include "worker/filetask.h"
#include "worker/recovery.h"
#include "worker/taskjournal.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using fixtures::exists;
using fixtures::readFile;
using fixtures::writeFile;

// Registers the enum with Qt's meta-type system, which QTest::addColumn needs to use it as a
// column type.
Q_DECLARE_METATYPE(InterruptedTask::Action)

// Tasks that were interrupted at each of their stages, found and put right.
class TestRecovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void stages_data();
    void stages();
    void changedPathsAreLeftAlone();
    void runningTasksAreNotInterrupted();
    void declinedOfferKeepsEntry();
    void takenNameOfInterruptedTaskOffersRecovery_data();
    void takenNameOfInterruptedTaskOffersRecovery();
    void newFileUnderSelectedNameIsNeverDeleted();

private:
    // A task that began in a process that then died: its lock is gone, its entry stays.
    void abandonTask(qint32 kind, const QByteArray& selected, const QByteArray& temp, bool backup, bool durable,
                     bool moved, const QByteArray& output = QByteArray());
    QByteArray path(const char* name) const { return QFile::encodeName(m_dir->path()) + '/' + name; }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRecovery::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    setErrorLogPath(m_dir->filePath(QStringLiteral("errorlog.txt")));
    // This is the same folder the abandoned journals in the tests write to, so the singleton sees
    // their entries.
    TaskJournal::instance().setFolder(path("journal"));
}

// Steps run in a real task's order. begin records the selected path, temporary path, backup flag
// and the original's file status before any rename. recordOutput stores the inode of the new file
// for recovery to compare with what it later finds. markResultDurable comes last.
void TestRecovery::abandonTask(qint32 kind, const QByteArray& selected, const QByteArray& temp, bool backup,
                               bool durable, bool moved, const QByteArray& output)
{
    platform::FileStatus original;
    QCOMPARE(platform::statusOf(selected, original), 0);
    TaskJournal dying(path("journal"));
    QVERIFY(dying.begin(kind, selected, temp, backup, original));
    if (moved)
        QCOMPARE(platform::renameNoReplace(selected, temp), 0);
    if (!output.isEmpty()) {
        writeFile(selected, output);
        platform::FileStatus written;
        QCOMPARE(platform::statusOf(selected, written), 0);
        dying.recordOutput(temp, written.inode);
    }
    if (durable)
        dying.markResultDurable(temp, backup);
}

// Each row is a stage at which the process died, the action that must be chosen, and what must be
// on disk after recovery. For example, "complete result with backup" has the rename done, RESULT
// written and marked durable with backup set. Finish then keeps RESULT under the selected name and
// keeps the temporary file (tempLeft true). The same row without backup deletes it. "killed before
// the rename" moved nothing, so Forget only drops the entry.
void TestRecovery::stages_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("durable");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<InterruptedTask::Action>("action");
    QTest::addColumn<QByteArray>("finalContent");
    QTest::addColumn<bool>("tempLeft");
    using A = InterruptedTask::Action;
    QTest::newRow("killed before the rename") << int(EncryptFile) << false << QByteArray() << false << false
                                              << A::Forget << QByteArray("original") << false;
    QTest::newRow("moved aside, no output yet") << int(EncryptFile) << true << QByteArray() << false << false
                                                << A::RollBack << QByteArray("original") << false;
    QTest::newRow("partial output") << int(DecryptFile) << true << QByteArray("XR4_par") << false << false
                                    << A::RollBack << QByteArray("original") << false;
    QTest::newRow("complete result, temporary copy left") << int(EncryptFile) << true << QByteArray("RESULT") << true
                                                          << false << A::Finish << QByteArray("RESULT") << false;
    QTest::newRow("complete result with backup") << int(EncryptFile) << true << QByteArray("RESULT") << true << true
                                                 << A::Finish << QByteArray("RESULT") << true;
}

void TestRecovery::stages()
{
    QFETCH(int, kind);
    QFETCH(bool, moved);
    QFETCH(QByteArray, output);
    QFETCH(bool, durable);
    QFETCH(bool, backup);
    QFETCH(InterruptedTask::Action, action);
    QFETCH(QByteArray, finalContent);
    QFETCH(bool, tempLeft);
    const QByteArray selected = path("doc");
    // Uses the same kind-to-suffix mapping a real task would use, ".bak" or ".xr".
    const QByteArray temp = temporaryFilePath(kind, selected);
    writeFile(selected, "original");
    abandonTask(kind, selected, temp, backup, durable, moved, output);

    TaskJournal& journal = TaskJournal::instance();
    const QList<InterruptedTask> tasks = findInterruptedTasks(journal);
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.first().action, action);
    QVERIFY(tasks.first().description.contains(QFile::decodeName(selected)));
    ScriptedPrompter prompter;
    // None of these stages needs a question to the user, and each must remove its entry on
    // success.
    QVERIFY(recoverInterruptedTask(tasks.first(), journal, prompter));
    QCOMPARE(readFile(selected), finalContent);
    QCOMPARE(exists(temp), tempLeft);
    QVERIFY(journal.interruptedEntries().isEmpty());
    QVERIFY(prompter.requests().isEmpty());
}

void TestRecovery::changedPathsAreLeftAlone()
{
    // The user replaced the temporary copy since: nothing may be guessed or deleted.
    const QByteArray selected = path("doc");
    writeFile(selected, "original");
    abandonTask(EncryptFile, selected, selected + ".bak", false, false, true);
    // Deleting and rewriting the temporary copy gives it new content under the recorded name.
    // Together with the new partial file, this makes the entry's recorded state no longer match
    // the disk.
    QCOMPARE(platform::removeFile(selected + ".bak"), 0);
    writeFile(selected + ".bak", "something else");
    writeFile(selected, "partial");
    const QList<InterruptedTask> tasks = findInterruptedTasks(TaskJournal::instance());
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.first().action, InterruptedTask::Action::LeaveAlone);
    ScriptedPrompter prompter;
    QVERIFY(!recoverInterruptedTask(tasks.first(), TaskJournal::instance(), prompter));
    // The entry is left unresolved, so offerRecovery reports one remaining interrupted entry and
    // changes no file.
    QCOMPARE(offerRecovery(TaskJournal::instance(), prompter), 1);
    QCOMPARE(readFile(selected), QByteArray("partial"));
    QCOMPARE(readFile(selected + ".bak"), QByteArray("something else"));
    QCOMPARE(TaskJournal::instance().interruptedEntries().size(), 1);
}

void TestRecovery::runningTasksAreNotInterrupted()
{
    const QByteArray selected = path("doc");
    writeFile(selected, "original");
    platform::FileStatus original;
    QCOMPARE(platform::statusOf(selected, original), 0);
    TaskJournal alive(path("journal"));
    // While alive exists its entry is not counted as interrupted. finish then removes the entry's
    // file, leaving the journal folder without files.
    QVERIFY(alive.begin(EncryptFile, selected, selected + ".bak", false, original));
    QVERIFY(TaskJournal::instance().interruptedEntries().isEmpty());
    alive.finish(selected + ".bak");
    QVERIFY(QDir(m_dir->filePath(QStringLiteral("journal"))).entryList(QDir::Files).isEmpty());
}

void TestRecovery::declinedOfferKeepsEntry()
{
    const QByteArray selected = path("doc");
    writeFile(selected, "original");
    abandonTask(EncryptFile, selected, selected + ".bak", false, false, true);
    ScriptedPrompter prompter;
    prompter.setNextAnswer(PromptAnswer::No);
    // No keeps both the entry and the temporary file. A second offer answered Yes rolls back and
    // returns 0.
    QCOMPARE(offerRecovery(TaskJournal::instance(), prompter), 1);
    QCOMPARE(prompter.requests().first().informativeText, QStringLiteral("Do you want to restore the original now?"));
    QVERIFY(exists(selected + ".bak"));
    prompter.setNextAnswer(PromptAnswer::Yes);
    QCOMPARE(offerRecovery(TaskJournal::instance(), prompter), 0);
    QCOMPARE(readFile(selected), QByteArray("original"));
}

void TestRecovery::takenNameOfInterruptedTaskOffersRecovery_data()
{
    QTest::addColumn<bool>("agree");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestRecovery::takenNameOfInterruptedTaskOffersRecovery()
{
    // An earlier run died while writing "doc"; the user now starts the task again on the
    // partly written file. Its temporary copy is the only original: the replace question
    // must never be asked about it.
    QFETCH(bool, agree);
    const QByteArray selected = path("doc");
    writeFile(selected, "first original");
    abandonTask(EncryptFile, selected, selected + ".bak", false, false, true, "XR4_part");
    ScriptedPrompter prompter;
    prompter.setNextAnswer(agree ? PromptAnswer::Yes : PromptAnswer::No);
    // Starting again must not overwrite the only original. One question about the interrupted task
    // is asked instead of the replace question, and the new task does not start either way.
    QVERIFY(!moveSourceAside(selected, selected + ".bak", prompter));
    QCOMPARE(prompter.requests().size(), 1);
    QVERIFY(prompter.requests().first().text.contains(QStringLiteral("interrupted task")));
    QVERIFY(!prompter.requests().first().text.contains(QStringLiteral("replace")));
    // Yes rolls back, restoring the first original under the selected name and removing the
    // temporary file. No leaves the partial output and the temporary copy as they were.
    if (agree) {
        QCOMPARE(readFile(selected), QByteArray("first original"));
        QVERIFY(!exists(selected + ".bak"));
    } else {
        QCOMPARE(readFile(selected + ".bak"), QByteArray("first original"));
        QCOMPARE(readFile(selected), QByteArray("XR4_part"));
    }
}

void TestRecovery::newFileUnderSelectedNameIsNeverDeleted()
{
    // The user put a new file under the selected name since the crash.
    const QByteArray selected = path("doc");
    writeFile(selected, "first original");
    abandonTask(EncryptFile, selected, selected + ".bak", false, false, true);
    // No output was recorded for this entry, so the file now under the selected name is not the
    // task's. moveSourceAside refuses without deleting it, and the entry stays as LeaveAlone.
    writeFile(selected, "newer file");
    ScriptedPrompter prompter;
    QVERIFY(!moveSourceAside(selected, selected + ".bak", prompter));
    QCOMPARE(readFile(selected), QByteArray("newer file"));
    QCOMPARE(readFile(selected + ".bak"), QByteArray("first original"));
    QCOMPARE(findInterruptedTasks(TaskJournal::instance()).first().action, InterruptedTask::Action::LeaveAlone);
}

QTEST_GUILESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
