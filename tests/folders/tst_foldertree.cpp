// Mirroring a folder structure and removing a tree, never through a link.

#include "folders/foldertree.h"
#include "platform/platform.h"
#include "tests/folders/treefixture.h"
#include "tests/support/fixtures.h"
#include "worker/errorlog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace trees;

// Each test gets a fresh temporary folder from init() and loses it in cleanup(), so folder trees,
// links and the error log never carry over from one test to the next.
class TestFolderTree : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void mirrorCopiesFoldersOnly();
    void mirrorOfMissingSourceDoesNothing();
    void mirrorIntoExistingDestination();
    void removeWhatIsNotThere();
    void removeNeverReachesOutside();
    void removeRefusesAFileOrLink();
    void removeStopsAtWhatCannotBeRemoved();

private:
    QTemporaryDir* m_dir = nullptr;
    QByteArray m_root;
    QByteArray m_log;
};

// The error log points into the fresh folder, so each test starts with no log file and an empty
// readLog() result shows that nothing was logged.
void TestFolderTree::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_root = QFile::encodeName(m_dir->path());
    m_log = m_root + "/errorlog.txt";
    setErrorLogPath(QFile::decodeName(m_log));
}

void TestFolderTree::cleanup()
{
    // The log path is reset before the tree is removed, so no later log write targets a file
    // inside a folder that is being deleted.
    setErrorLogPath(QString());
    removeAll(m_root);
    delete m_dir;
    m_dir = nullptr;
}

void TestFolderTree::mirrorCopiesFoldersOnly()
{
    const QByteArray source = m_root + "/source";
    makeFolder(source);
    writeBytes(source + "/top", "1");
    makeFolder(source + "/.hidden", 0750);
    writeBytes(source + "/.hidden/f", "2");
    makeFolder(source + "/.hidden/two");
    // The 0xff byte makes a name that is not valid UTF-8; the manifest shows it percent-encoded,
    // as three%20%FF.
    makeFolder(source + "/.hidden/two/three \xff", 0711);
    writeBytes(source + "/.hidden/two/three \xff/g", "3");
    makeFolder(source + "/locked", 0555);
    // A link to the file system root: following it would mirror far more than the source, and the
    // expected manifest has no entry for it.
    makeLink("/", source + "/root link");

    const QByteArray copy = m_root + "/copy";
    // The expected modes follow the comment below: 0750 and 0711 already let the owner write and
    // are kept, while locked at 0555 gains the owner write bit and appears as 755.
    mirrorFolderTree(source, copy);
    // The same folders with their bits (the owner can always write during a task), no
    // file, and no folder made for the link.
    QCOMPARE(
        fixtures::manifest(copy),
        QStringList({ QStringLiteral(".hidden 2 750"), QStringLiteral(".hidden/two 2 755"),
                      QStringLiteral(".hidden/two/three%20%FF 2 711"), QStringLiteral("locked 2 755") }));
    // An empty log shows that skipping the files and the link is not treated as an error.
    QCOMPARE(fixtures::readLog(QFile::decodeName(m_log)), QByteArray());
}

void TestFolderTree::mirrorOfMissingSourceDoesNothing()
{
    mirrorFolderTree(m_root + "/missing", m_root + "/copy");
    QVERIFY(!fixtures::exists(m_root + "/copy"));
    QCOMPARE(fixtures::readLog(QFile::decodeName(m_log)), QByteArray());
}

void TestFolderTree::mirrorIntoExistingDestination()
{
    const QByteArray source = m_root + "/source";
    makeFolder(source);
    makeFolder(source + "/a");
    makeFolder(source + "/a/b");
    const QByteArray copy = m_root + "/copy";
    makeFolder(copy);
    // The top folder already exists, so creating it fails and is logged with the platform's
    // already-exists code, yet the walk goes on and still makes a/b.
    mirrorFolderTree(source, copy);
    QVERIFY(fixtures::exists(copy + "/a/b"));
    QCOMPARE(fixtures::readLog(QFile::decodeName(m_log)),
             "\nFolder: " + copy + "\nError: Unable to create folder.\nError code:"
                 + QByteArray::number(platform::alreadyExistsError()) + "\n");
}

void TestFolderTree::removeWhatIsNotThere()
{
    // A path that is not there counts as already removed, so the call succeeds.
    QVERIFY(removeFolderTree(m_root + "/missing"));
}

void TestFolderTree::removeNeverReachesOutside()
{
    const QByteArray folder = m_root + "/data";
    const QByteArray outside = m_root + "/outside";
    // buildRichTree gets both paths; comparing the manifest of outside before and after the
    // removal shows that nothing outside folder changed.
    buildRichTree(folder, outside);
    makeFolder(folder + "/empty/deeper");
    makeFolder(folder + "/empty/deeper/still empty");
    // The removal never makes a read-only folder writable; this one must be emptied.
    QCOMPARE(platform::setMode(folder + "/readonly", 0755), 0);
    const QStringList outsideBefore = fixtures::manifest(outside);
    QVERIFY(removeFolderTree(folder));
    QVERIFY(!fixtures::exists(folder));
    QCOMPARE(fixtures::manifest(outside), outsideBefore);
}

void TestFolderTree::removeRefusesAFileOrLink()
{
    const QByteArray file = m_root + "/file";
    writeBytes(file, "stays");
    int error = 0;
    // This overload also reports a nonzero error code; a plain file is refused and keeps its
    // content.
    QVERIFY(!removeFolderTree(file, error));
    QVERIFY(error != 0);
    QCOMPARE(readBytes(file), QByteArray("stays"));

    const QByteArray target = m_root + "/target";
    makeFolder(target);
    writeBytes(target + "/inside", "stays too");
    makeLink(target, m_root + "/link");
    // The link points at a real folder; refusing it leaves the target's contents in place, so the
    // removal does not pass through the link.
    QVERIFY(!removeFolderTree(m_root + "/link"));
    QCOMPARE(readBytes(target + "/inside"), QByteArray("stays too"));
}

void TestFolderTree::removeStopsAtWhatCannotBeRemoved()
{
    const QByteArray folder = m_root + "/data";
    makeFolder(folder);
    makeFolder(folder + "/locked");
    writeBytes(folder + "/locked/kept", "stays");
    writeBytes(folder + "/locked/probe", "x");
    QCOMPARE(platform::setMode(folder + "/locked", 0555), 0);
    // If deleting from a read-only folder still works here, the locked folder cannot make the
    // removal fail, so this case cannot be checked.
    if (platform::removeFile(folder + "/locked/probe") == 0)
        QSKIP("This user may delete from read-only folders (a privileged user)");
    int error = 0;
    // Removal reports failure with a nonzero code, and the file in the locked folder can still be
    // read afterwards.
    QVERIFY(!removeFolderTree(folder, error));
    QVERIFY(error != 0);
    QCOMPARE(readBytes(folder + "/locked/kept"), QByteArray("stays"));
}

QTEST_GUILESS_MAIN(TestFolderTree)
#include "tst_foldertree.moc"
