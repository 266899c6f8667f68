// Every way of running transformBlock that this processor supports, against the
// byte-wise oracle: whole small files, windows of large and huge files, keys on both
// sides of zero and residuals sitting right on multiples of the modulus.

#include "cipher/transform.h"
#include "tests/support/oracle.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// An unsigned 128-bit integer. The __extension__ keyword keeps pedantic builds from warning about
// the non-standard type. It lets numericKeyFor multiply two 64-bit positions and sizes without
// overflow.
__extension__ typedef unsigned __int128 Wide;

// Builds size bytes from the low byte of each 32-bit draw, so a seeded generator always yields the
// same data for a test. Size 0 gives an empty array.
QByteArray someBytes(qsizetype size, QRandomGenerator& random)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype n = 0; n < size; ++n)
        data[n] = static_cast<char>(random.generate() & 0xff);
    return data;
}

// The numeric key a file of plainSize bytes must start with so that its running key is
// runningKey at the position.
qint32 numericKeyFor(qint32 runningKey, quint64 plainSize, quint64 position)
{
    // The shift is position*(plainSize-1) + position*(position-1)/2, done in 128 bits. For
    // example, plainSize 10 and position 3 give 27 + 3 = 30. The product position*(position-1) is
    // always even, so halving it is exact.
    const Wide moved = static_cast<Wide>(position) * (static_cast<Wide>(plainSize) - 1)
        + static_cast<Wide>(position) * (position == 0 ? 0 : position - 1) / 2;
    // Subtracting in 32-bit unsigned arithmetic wraps modulo 2^32 instead of overflowing a signed
    // value. Running key 100 with a shift of 30 gives numeric key 70, and running key 5 with shift
    // 30 gives -25.
    return static_cast<qint32>(static_cast<quint32>(runningKey) - static_cast<quint32>(moved));
}

// Data is taken by value, so the caller's bytes stay untouched. Each path transforms its own copy,
// starting from the state at position first.
QByteArray through(TransformPath path, qint32 key, quint64 plainSize, QByteArray data, quint64 first)
{
    TransformState state = TransformState::at(key, plainSize, first);
    transformBlockWith(path, state, reinterpret_cast<unsigned char*>(data.data()), static_cast<std::size_t>(data.size()));
    // After the call, the state must equal a fresh state at first + length. A path that transforms
    // the bytes correctly but leaves the state wrong would break later calls that carry the state
    // on.
    const TransformState expected = TransformState::at(key, plainSize, first + static_cast<quint64>(data.size()));
    if (state.runningKey != expected.runningKey || state.modulus != expected.modulus
        || state.position != expected.position)
        return QByteArrayLiteral("state not moved on by the size");
    return data;
}

// Compares every supported path with the oracle on one window; on a mismatch names the
// path and the first differing position.
bool allPathsMatch(qint32 key, quint64 plainSize, const QByteArray& data, quint64 first, QString& failure)
{
    const QByteArray expected = oracle::transform(key, plainSize, data, first);
    for (const TransformPath path : supportedTransformPaths()) {
        const QByteArray got = through(path, key, plainSize, data, first);
        if (got == expected)
            continue;
        // Counts the common prefix. If one result is a prefix of the other, as with the sentinel,
        // the index stops at the shorter length.
        qsizetype at = 0;
        while (at < got.size() && at < expected.size() && got.at(at) == expected.at(at))
            ++at;
        failure = QStringLiteral("path %1, key %2, size %3, first %4, length %5: differs at %6")
                      .arg(QLatin1String(transformPathName(path)))
                      .arg(key)
                      .arg(plainSize)
                      .arg(first)
                      .arg(data.size())
                      .arg(at);
        // Stops at the first failing path, so later paths are not reported for the same window.
        return false;
    }
    return true;
}

// The do/while(false) wrapper makes the macro a single statement. QFAIL returns from the enclosing
// function, so the macro only works inside a test slot that returns void.
#define CHECK_ALL_PATHS(key, size, data, first)                                                                    \
    do {                                                                                                             \
        QString failure;                                                                                             \
        if (!allPathsMatch(key, size, data, first, failure))                                                         \
            QFAIL(qPrintable(failure));                                                                              \
    } while (false)

} // namespace

namespace {
// A value in [0, bound): the generator's own 64-bit bounded() trips the undefined
// behaviour checker inside the toolkit's header, and a test needs no perfect uniformity.
quint64 below(QRandomGenerator& random, quint64 bound)
{
    // Modulo bias makes small results slightly likelier when bound does not divide 2^64. A bound
    // of 0 gives 0 instead of dividing by zero.
    return bound == 0 ? 0 : random.generate64() % bound;
}
} // namespace

class TestFastTransform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pathChoice();
    void everySmallFile();
    void everyLengthOfWindowInLargeFile();
    void randomFilesAndWindows_data();
    void randomFilesAndWindows();
    void farWindowsOfHugeFiles();
    void keysAroundSignChanges_data();
    void keysAroundSignChanges();
    void residualsOnMultiplesOfModulus_data();
    void residualsOnMultiplesOfModulus();
    void moduliAtTheEdgesOfTheVectorRange_data();
    void moduliAtTheEdgesOfTheVectorRange();
    void splitCallsMatchOneCall();
};

// Logs which paths this processor runs and which one is active, so a failure log shows what was
// compared.
void TestFastTransform::initTestCase()
{
    QStringList names;
    for (const TransformPath path : supportedTransformPaths())
        names << QLatin1String(transformPathName(path));
    qInfo("paths compared with the oracle: %s (active: %s)", qPrintable(names.join(QStringLiteral(", "))),
          transformPathName(activeTransformPath()));
}

void TestFastTransform::pathChoice()
{
    const auto paths = supportedTransformPaths();
    QVERIFY(!paths.empty());
    // The portable path must always be listed first, as the fallback that any processor runs.
    QCOMPARE(paths.front(), TransformPath::Portable);
    const TransformPath before = activeTransformPath();
    QVERIFY(std::find(paths.begin(), paths.end(), before) != paths.end());
    for (const TransformPath path : { TransformPath::Portable, TransformPath::Sse2, TransformPath::Avx2,
                                      TransformPath::Avx512 }) {
        const bool runs = std::find(paths.begin(), paths.end(), path) != paths.end();
        QCOMPARE(setTransformPath(path), runs);
        // Each iteration resets to Portable first. So a refused path must leave Portable active,
        // and an accepted one must become active.
        QCOMPARE(activeTransformPath(), runs ? path : TransformPath::Portable);
        (void)setTransformPath(TransformPath::Portable);
    }
    // Puts back the path active before the test, so later tests run with the process-wide choice
    // unchanged.
    QVERIFY(setTransformPath(before));
    QCOMPARE(QByteArray(transformPathName(TransformPath::Avx512)), QByteArray("avx512"));
}

void TestFastTransform::everySmallFile()
{
    QRandomGenerator random(101);
    // Whole files from position 0, for every size from 0 to 4096 inclusive. Keys fall in [1,
    // 2^30].
    for (int size = 0; size <= 4096; ++size) {
        const qint32 key = static_cast<qint32>(below(random, 1 << 30)) + 1;
        CHECK_ALL_PATHS(key, quint64(size), someBytes(size, random), 0);
    }
}

void TestFastTransform::everyLengthOfWindowInLargeFile()
{
    // Small files never reach the vector loops; windows of the same lengths in larger
    // files do, with every possible remainder at the tail.
    QRandomGenerator random(103);
    for (int length = 0; length <= 4096; ++length) {
        const quint64 size = 65536 + below(random, quint64(1) << 31);
        // The window start lies in [0, size - length], so the window always ends inside the file.
        const quint64 first = below(random, size - quint64(length) + 1);
        const qint32 key = static_cast<qint32>(random.generate());
        CHECK_ALL_PATHS(key, size, someBytes(length, random), first);
    }
}

void TestFastTransform::randomFilesAndWindows_data()
{
    QTest::addColumn<int>("lowBits");
    QTest::addColumn<int>("highBits");
    QTest::newRow("sizes of 64 KiB to 1 MiB") << 16 << 20;
    QTest::newRow("sizes of 1 MiB to 256 MiB") << 20 << 28;
    QTest::newRow("sizes of 256 MiB to 4 GiB") << 28 << 32;
    QTest::newRow("sizes of 4 GiB to 1 TiB") << 32 << 40;
    QTest::newRow("sizes of 1 TiB to 1 PiB") << 40 << 50;
}

// Each data row bounds the file size to [2^lowBits, 2^highBits). The seed is derived from both
// bounds, so each row draws its own values.
void TestFastTransform::randomFilesAndWindows()
{
    QFETCH(int, lowBits);
    QFETCH(int, highBits);
    QRandomGenerator random(static_cast<quint32>(lowBits * 1000 + highBits));
    for (int round = 0; round < 60; ++round) {
        const quint64 low = quint64(1) << lowBits;
        const quint64 size = low + below(random, (quint64(1) << highBits) - low);
        // The window is at most 40000 bytes and never longer than the file.
        const qsizetype length = static_cast<qsizetype>(below(random, std::min<quint64>(size, 40000) + 1));
        // Every fourth round starts at the beginning of the file. The others start anywhere the
        // window still fits.
        const quint64 first = round % 4 == 0 ? 0 : below(random, size - quint64(length) + 1);
        const qint32 key = static_cast<qint32>(random.generate());
        CHECK_ALL_PATHS(key, size, someBytes(length, random), first);
    }
}

void TestFastTransform::farWindowsOfHugeFiles()
{
    QRandomGenerator random(107);
    const quint64 sizes[] = { (quint64(1) << 32) - 1, quint64(1) << 32, (quint64(1) << 32) + 1,
                              (quint64(5) << 32) + 12345, quint64(1) << 40, (quint64(1) << 48) + 77,
                              (quint64(1) << 49) - 5000, quint64(1) << 52, ~quint64(0) - 100000 };
    for (const quint64 size : sizes) {
        for (int window = 0; window < 6; ++window) {
            // Window 0 sits at the start, window 1 covers the last 20000 bytes, and the rest are
            // drawn from between. The sizes sit around 2^32 and up to near 2^64, and all leave
            // room for 20000 bytes.
            const quint64 first = window == 0 ? 0 : (window == 1 ? size - 20000 : below(random, size - 20000));
            const qint32 key = static_cast<qint32>(random.generate());
            CHECK_ALL_PATHS(key, size, someBytes(20000, random), first);
        }
    }
}

void TestFastTransform::keysAroundSignChanges_data()
{
    QTest::addColumn<qint32>("runningKey");
    QTest::newRow("-1 to 0 and on") << qint32(-1);
    QTest::newRow("0") << qint32(0);
    QTest::newRow("most positive") << qint32(2147483647);
    QTest::newRow("most negative") << qint32(-2147483647 - 1);
    QTest::newRow("just below the wrap") << qint32(2147483647 - 70000);
    QTest::newRow("just below zero") << qint32(-70000);
}

void TestFastTransform::keysAroundSignChanges()
{
    // The running key lands on the value in every lane of a round, in turn.
    QFETCH(qint32, runningKey);
    QRandomGenerator random(static_cast<quint32>(runningKey));
    for (const quint64 size : { quint64(65536), quint64(1) << 20, quint64(3) << 30, quint64(1) << 33 }) {
        // At least 5000, so subtracting a lane of up to 63 never underflows the start.
        const quint64 at = 5000 + below(random, quint64(100000));
        // The key is chosen so that the running key equals the wanted value exactly at position
        // at.
        const qint32 key = numericKeyFor(runningKey, size, at);
        // Each window starts lane bytes earlier. The wanted running key thus falls at byte offset
        // lane of a 200-byte window, once for each of the 64 lanes.
        for (quint64 lane = 0; lane < 64; ++lane)
            CHECK_ALL_PATHS(key, size, someBytes(200, random), at - lane);
    }
}

void TestFastTransform::residualsOnMultiplesOfModulus_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("lowBits");
    QTest::addColumn<int>("highBits");
    // The moduli where the vector lanes divide, carry a reciprocal by a third-order
    // step and by a second-order one.
    const struct
    {
        const char* name;
        int low;
        int high;
    } ranges[] = { { "moduli 2^16 to 2^21", 16, 21 }, { "moduli 2^21 to 2^26", 21, 26 }, { "moduli 2^26 to 2^30", 26, 30 } };
    for (const auto& range : ranges) {
        QTest::addRow("exact multiple, %s", range.name) << qint64(0) << range.low << range.high;
        QTest::addRow("one above, %s", range.name) << qint64(1) << range.low << range.high;
        QTest::addRow("one below, %s", range.name) << qint64(-1) << range.low << range.high;
    }
}

void TestFastTransform::residualsOnMultiplesOfModulus()
{
    // A quotient estimate is most fragile where the dividend sits exactly on a multiple
    // of N: pick running keys whose sign-extended value is m*N + offset, for negative
    // and positive keys, at every lane of a round. Every other window starts some
    // hundred rounds earlier, so that the position comes long after the lanes last
    // divided.
    QFETCH(qint64, offset);
    QFETCH(int, lowBits);
    QFETCH(int, highBits);
    QRandomGenerator random(static_cast<quint32>(offset + 5 + 100 * lowBits));
    for (int round = 0; round < 24; ++round) {
        // Rounds with a remainder of 0 or 1 when divided by 4 start at the target. The others lead
        // by 64*(200..263) bytes, that is 12800 to 16832.
        const quint64 lead = round % 4 < 2 ? 0 : 64 * quint64(200 + below(random, 64));
        const quint64 low = quint64(1) << lowBits;
        const quint64 size = low + below(random, (quint64(1) << highBits) - low);
        // Since at is at least lead + 100, the window start at - lead - lane never underflows.
        const quint64 at = lead + 100 + below(random, quint64(10000));
        // The test takes the modulus at position at to be size + at. This is the N that the wanted
        // running key is built around.
        const quint64 modulus = size + at;
        qint64 wanted;
        if (round % 2 == 0) {
            // Negative: 2^64 + K = m*N + offset.
            const quint64 wrapRemainder = static_cast<quint64>((static_cast<Wide>(1) << 64) % modulus);
            // A negative key K sign-extends to 2^64 + K. If 2^64 mod N is r, then K = offset - r
            // makes 2^64 + K congruent to offset modulo N. For example, r = 0 with offset 1 gives
            // 1, which then becomes 1 - N.
            wanted = -static_cast<qint64>(wrapRemainder) + offset;
            // Keeps the key strictly negative while preserving its residue, by moving it down one
            // modulus.
            if (wanted >= 0)
                wanted -= static_cast<qint64>(modulus);
        } else {
            // The modulus stays below 2^31, so most is at least 1. The multiplier 1..most keeps
            // j*N + offset positive even when offset is -1.
            const quint64 most = 2147483647ULL / modulus;
            wanted = static_cast<qint64>((1 + below(random, most)) * modulus) + offset;
        }
        // Checks that the key built above fits a signed 32-bit value before it is narrowed.
        QVERIFY(wanted >= -2147483648LL && wanted <= 2147483647LL);
        const qint32 key = numericKeyFor(static_cast<qint32>(wanted), size, at);
        for (quint64 lane = 0; lane < 64; ++lane)
            CHECK_ALL_PATHS(key, size, someBytes(static_cast<qsizetype>(lead + 130), random), at - lead - lane);
    }
}

// Each row places a 20000-byte window so that size + position starts near or crosses one of the
// listed powers of two. For example, size 60000 at 5000 spans moduli 65000 to 85000, which crosses
// 2^16.
void TestFastTransform::moduliAtTheEdgesOfTheVectorRange_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<quint64>("first");
    QTest::newRow("modulus reaches 2^16 inside the window") << quint64(60000) << quint64(5000);
    QTest::newRow("modulus starts at 2^16") << quint64(65536) << quint64(0);
    QTest::newRow("modulus starts just below 2^16") << quint64(65535) << quint64(0);
    QTest::newRow("modulus reaches 2^21 inside the window") << (quint64(1) << 21) - 10000 << quint64(5);
    QTest::newRow("modulus starts at 2^21") << (quint64(1) << 21) << quint64(0);
    QTest::newRow("modulus reaches 2^26 inside the window") << (quint64(1) << 26) - 10000 << quint64(7);
    QTest::newRow("modulus starts just below 2^26") << (quint64(1) << 26) - 1 << quint64(0);
    QTest::newRow("modulus passes 2^31 inside the window") << (quint64(1) << 31) - 10000 << quint64(9);
    QTest::newRow("modulus passes 2^32") << (quint64(1) << 32) - 3000 << quint64(0);
    QTest::newRow("modulus reaches 2^49 inside the window") << (quint64(1) << 49) - 10000 << quint64(3);
    QTest::newRow("modulus near 2^63") << (quint64(1) << 63) - 3 << quint64(17);
}

void TestFastTransform::moduliAtTheEdgesOfTheVectorRange()
{
    QFETCH(quint64, size);
    QFETCH(quint64, first);
    // The seed is the size truncated to 32 bits.
    QRandomGenerator random(static_cast<quint32>(size));
    for (int round = 0; round < 8; ++round) {
        const qint32 key = static_cast<qint32>(random.generate());
        CHECK_ALL_PATHS(key, size, someBytes(20000, random), first);
    }
}

void TestFastTransform::splitCallsMatchOneCall()
{
    // The job hands over pieces of any length; the state carries on exactly between them.
    QRandomGenerator random(109);
    const quint64 size = 300000 + below(random, quint64(1) << 24);
    const qint32 key = static_cast<qint32>(random.generate());
    const QByteArray plain = someBytes(300000, random);
    const QByteArray expected = oracle::transform(key, size, plain, 0);
    for (const TransformPath path : supportedTransformPaths()) {
        QByteArray data = plain;
        // One state starts at position 0 and is carried through every piece. The final bytes must
        // equal a single oracle pass over the whole file.
        TransformState state = TransformState::start(key, size);
        qsizetype done = 0;
        while (done < data.size()) {
            // Pieces are 1 to 4999 bytes long, and the last piece is clipped to what remains.
            const qsizetype piece = std::min<qsizetype>(data.size() - done, static_cast<qsizetype>(1 + below(random, 4999)));
            transformBlockWith(path, state, reinterpret_cast<unsigned char*>(data.data() + done),
                               static_cast<std::size_t>(piece));
            done += piece;
        }
        // On a mismatch, the failure message names the path that diverged.
        QVERIFY2(data == expected, transformPathName(path));
    }
}

QTEST_APPLESS_MAIN(TestFastTransform)
#include "tst_fasttransform.moc"
