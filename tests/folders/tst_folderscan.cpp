// The folder scan: what it lists, in which order, with which total, and its log entries.

#include "folders/folderscan.h"
#include "platform/platform.h"
#include "tests/folders/treefixture.h"
#include "tests/support/fixtures.h"
#include "worker/errorlog.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace trees;

class TestFolderScan : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsEveryRegularFileInPreOrder();
    void totalIsSixtyFourBits();
    void folderThatCannotBeListed();
    void filter_data();
    void filter();
    void pairingOfAgreeingListsKeepsThem();
    void pairingNeverPairsAMissingFile();

private:
    // Owned by the fixture. It is created in init and deleted in cleanup, so each test function
    // gets a fresh, empty folder.
    QTemporaryDir* m_dir = nullptr;
    // The temporary folder's path in the file-name encoding. Every path the tests build is this
    // byte string plus a suffix.
    QByteArray m_root;
    // The error log lives inside the temporary folder, so a test that compares log bytes exactly
    // sees only what its own calls wrote.
    QByteArray m_log;
};

void TestFolderScan::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_root = QFile::encodeName(m_dir->path());
    m_log = m_root + "/errorlog.txt";
    // Redirects the log before any scan runs. The exact comparisons in folderThatCannotBeListed
    // rely on the file starting out absent.
    setErrorLogPath(QFile::decodeName(m_log));
}

void TestFolderScan::cleanup()
{
    // Undoes init's redirection before the folder that held the log is removed.
    setErrorLogPath(QString());
    // The tree is cleared with removeAll before the QTemporaryDir is deleted, which then removes
    // the folder itself.
    removeAll(m_root);
    delete m_dir;
    m_dir = nullptr;
}

void TestFolderScan::listsEveryRegularFileInPreOrder()
{
    const QByteArray folder = m_root + "/data";
    // The second folder lies beside the scanned one. Any path that a followed link brought in
    // would fail the startsWith check below.
    buildRichTree(folder, m_root + "/outside");

    quint64 total = 0;
    PathList paths;
    scanFolder(total, paths, folder, "*.*", true);

    // Exactly the regular files, each once, with one separator per level, never a link's
    // target, a folder or the FIFO.
    const QHash<QByteArray, QByteArray> files = regularFiles(folder);
    // Equal counts, plus every listed path mapping to a key, tie the listing to the regular files.
    // The key is the path with the folder and its separator cut off: folder "/t/data" and path
    // "/t/data/sub/b" give "sub/b".
    QCOMPARE(paths.size(), files.size());
    quint64 sum = 0;
    for (const QByteArray& path : paths) {
        QVERIFY(path.startsWith(folder + '/'));
        QVERIFY(!path.contains("//"));
        QVERIFY2(files.contains(path.mid(folder.size() + 1)), path.constData());
        // This sums the content sizes of the listed files only. Comparing the sum with total shows
        // the scan counted the bytes of exactly what it listed.
        sum += static_cast<quint64>(files.value(path.mid(folder.size() + 1)).size());
    }
    QCOMPARE(total, sum);

    // The listing without sizes is the same listing.
    PathList pathsOnly;
    scanFolderPaths(pathsOnly, folder, "*.*");
    // PathList compares in order, so the size-free scan must list the same paths in the same
    // sequence.
    QCOMPARE(pathsOnly, paths);

    // Pre-order: the files below any folder form one run of the listing, and that run
    // starts with the folder's own files.
    const auto folderOf = [](const QByteArray& path) { return path.left(path.lastIndexOf('/')); };
    QSet<QByteArray> folders;
    for (const QByteArray& path : paths) {
        // Walks up from each file until the path is shorter than the scanned folder. Every folder
        // holding a listed file at any depth, the top one included, is collected.
        for (QByteArray up = folderOf(path); up.size() >= folder.size(); up = folderOf(up))
            folders.insert(up);
    }
    // Makes sure the tree nests deeply enough for the run check to mean something.
    QVERIFY(folders.size() > 4);
    for (const QByteArray& here : folders) {
        QList<qsizetype> below;
        qsizetype ownFiles = 0;
        for (qsizetype k = 0; k < paths.size(); ++k) {
            // Collects, in listing order, the indexes of all files anywhere below here. ownFiles
            // counts those sitting directly in it.
            if (paths.at(k).startsWith(here + '/')) {
                below.append(k);
                if (folderOf(paths.at(k)) == here)
                    ++ownFiles;
            }
        }
        // The run has no gaps when its span equals its count. Indexes 3,4,5,6 give 6-3+1 = 4, but
        // 3,5 give 3 against 2. below is never empty, because each folder came from a listed file.
        QCOMPARE(below.last() - below.first() + 1, below.size());
        // The first ownFiles entries of the run must belong to here itself. This places a folder's
        // own files ahead of any subfolder's files.
        for (qsizetype n = 0; n < ownFiles; ++n)
            QCOMPARE(folderOf(paths.at(below.at(n))), here);
    }
}

void TestFolderScan::totalIsSixtyFourBits()
{
    const QByteArray folder = m_root + "/sparse";
    makeFolder(folder);
    makeFolder(folder + "/deeper");
    // Sparse files: sizes above 4 GiB without the disk space.
    const qint64 sizes[] = { 3LL << 30, (2LL << 30) + 17, 5 };
    const QByteArray names[] = { "/a", "/deeper/b", "/deeper/c" };
    quint64 expected = 0;
    for (int n = 0; n < 3; ++n) {
        QFile file(QFile::decodeName(folder + names[n]));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize extends the new file without writing data, which is how the sizes exceed the free
        // disk space.
        QVERIFY(file.resize(sizes[n]));
        expected += static_cast<quint64>(sizes[n]);
    }
    quint64 total = 7; // the scan only adds
    PathList paths;
    scanFolder(total, paths, folder, "*.*", true);
    QCOMPARE(paths.size(), 3);
    // The top folder's own file comes first. The order of b and c is not fixed, so they are
    // compared as a set.
    QCOMPARE(paths.first(), folder + "/a");
    QCOMPARE(QSet<QByteArray>(paths.cbegin(), paths.cend()),
             QSet<QByteArray>({ folder + "/a", folder + "/deeper/b", folder + "/deeper/c" }));
    QCOMPARE(total, expected + 7);
    // Confirms that the expected sum itself needs more than 32 bits, so a truncated total could
    // not match.
    QVERIFY(total > (quint64(1) << 32));
}

void TestFolderScan::folderThatCannotBeListed()
{
    // A missing folder is silent; a file where a folder should be is logged for each pass.
    quint64 total = 0;
    PathList paths;
    scanFolder(total, paths, m_root + "/missing", "*.*", true);
    QCOMPARE(fixtures::readLog(QFile::decodeName(m_log)), QByteArray());

    const QByteArray file = m_root + "/file";
    writeBytes(file, "x");
    // The same total and list are passed on. They are still empty and zero afterwards, so the
    // failed scan added nothing.
    scanFolder(total, paths, file, "*.*", true);
    QVERIFY(paths.isEmpty());
    QCOMPARE(total, quint64(0));
    const QByteArray code = QByteArray::number(20); // ENOTDIR
    const QByteArray log = fixtures::readLog(QFile::decodeName(m_log));
    // There are two entries, first for the given filter and then for "*". Each has a blank line,
    // the folder with a trailing slash, the message followed directly by the pattern path, and the
    // error code.
    QCOMPARE(log,
             "\nDirectory: " + file + "/\nError: Invalid file handle for filter." + file
                 + "/*.*\nError code:" + code + "\n\nDirectory: " + file
                 + "/\nError: Invalid file handle for filter." + file + "/*\nError code:" + code + "\n");
}

void TestFolderScan::filter_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<bool>("matches");
    // "*.*" matches names with no dot and names that start with a dot, so the dot in the pattern
    // is not required in the name.
    QTest::newRow("every name, without a dot") << QByteArray("README") << QByteArray("*.*") << true;
    QTest::newRow("every name, hidden") << QByteArray(".profile") << QByteArray("*.*") << true;
    QTest::newRow("suffix") << QByteArray("a.txt") << QByteArray("*.txt") << true;
    // The match is anchored at the end: "a.txt.gz" contains ".txt" but does not end with it.
    QTest::newRow("other suffix") << QByteArray("a.txt.gz") << QByteArray("*.txt") << false;
    // '?' matches exactly one byte, a non-ASCII one included. "a?" therefore fails on the one-byte
    // name below.
    QTest::newRow("one byte") << QByteArray("a\xff") << QByteArray("a?") << true;
    QTest::newRow("too short") << QByteArray("a") << QByteArray("a?") << false;
}

void TestFolderScan::filter()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, filter);
    QFETCH(bool, matches);
    QCOMPARE(matchesFilter(name, filter), matches);
}

void TestFolderScan::pairingOfAgreeingListsKeepsThem()
{
    // Both lists name the same relative paths in the same order, so pairing has nothing to drop,
    // add or reorder.
    PathList destinations { "/d/b", "/d/x/a" };
    PathList sources { "/d_bak/b", "/d_bak/x/a" };
    pairPathLists("/d", "/d_bak", destinations, sources);
    QCOMPARE(destinations, PathList({ "/d/b", "/d/x/a" }));
    QCOMPARE(sources, PathList({ "/d_bak/b", "/d_bak/x/a" }));
}

void TestFolderScan::pairingNeverPairsAMissingFile()
{
    // Between the listings "gone" disappeared, "new" appeared and the order changed.
    PathList destinations { "/d/a", "/d/gone", "/d/s/c" };
    PathList sources { "/d_xr/s/c", "/d_xr/new", "/d_xr/a" };
    // Afterwards, position k of both lists names the same relative path, in the order of the
    // destination list. "gone" has no source and is dropped. "new" is appended to the
    // destinations, built from its source under "/d".
    pairPathLists("/d", "/d_xr", destinations, sources);
    QCOMPARE(destinations, PathList({ "/d/a", "/d/s/c", "/d/new" }));
    QCOMPARE(sources, PathList({ "/d_xr/a", "/d_xr/s/c", "/d_xr/new" }));
    // The dropped destination is logged by its full path.
    QVERIFY(fixtures::readLog(QFile::decodeName(m_log)).contains("File: /d/gone\n"));
}

QTEST_GUILESS_MAIN(TestFolderScan)
#include "tst_folderscan.moc"
