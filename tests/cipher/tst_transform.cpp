/*
 * Checks the byte transform against fixture files, an independent oracle and its own
 * byte-at-a-time definition. engineTransform places a TransformState at a byte index and runs
 * transformBlock over a buffer in place, so any window of a file can be checked without the bytes
 * before it. Sizes run from empty, through several megabytes where the running key changes sign,
 * up to 2^40 bytes, which are reached only through TransformState::at. closedFormMatchesStepping
 * ties that jump to plain stepping, and headerCheck pins which leading bytes count as an encrypted
 * file.
 */
#include "cipher/format.h"
#include "cipher/keyderivation.h"
#include "cipher/transform.h"
#include "tests/support/fixtures.h"
#include "tests/support/oracle.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
// data is taken by value, transformed in place and returned, so the caller's buffer is left as it
// was. first is the index, within the whole plain file, of data's first byte.
QByteArray engineTransform(qint32 key, quint64 plainSize, QByteArray data, quint64 first = 0)
{
    TransformState state = TransformState::at(key, plainSize, first);
    transformBlock(state, reinterpret_cast<unsigned char*>(data.data()), static_cast<std::size_t>(data.size()));
    return data;
}
} // namespace

class TestTransform : public QObject
{
    Q_OBJECT

private slots:
    void knownFiles();
    void byteWiseMatchesDefinition();
    void blockMatchesOracleForEverySmallSize();
    void blockMatchesOracleAcrossSignChanges();
    void farPositionsOfHugeFiles();
    void closedFormMatchesStepping();
    void headerCheck_data();
    void headerCheck();
};

void TestTransform::knownFiles()
{
    const auto files = fixtures::knownFiles();
    QVERIFY(files.size() >= 5);
    for (const auto& known : files) {
        const qint32 key = deriveNumericKey(known.key);
        const quint64 size = static_cast<quint64>(known.plain.size());
        QCOMPARE(oracle::encryptedFile(key, known.plain), known.encrypted);
        // The engine writes no header itself, so the caller prepends kFileHeader before comparing
        // with the whole encrypted file.
        QCOMPARE(QByteArray(kFileHeader.data(), kHeaderSize) + engineTransform(key, size, known.plain), known.encrypted);
        // The same call on the body gives back the plain bytes, so one transform serves both
        // encryption and decryption.
        QCOMPARE(engineTransform(key, size, known.encrypted.mid(kHeaderSize)), known.plain);
    }
}

void TestTransform::byteWiseMatchesDefinition()
{
    // The worked example: S = 3, keystream K mod 3, ((K+2) mod 4) + 1, (K mod 5) + 2.
    const qint32 key = 41234;
    TransformState state = TransformState::start(key, 3);
    // With a zero input byte the result is the keystream byte itself. For key 41234 the three
    // expected bytes are 2, then 0 + 1 = 1, then 4 + 2 = 6.
    QCOMPARE(transformByte(0, state), quint8(key % 3));
    QCOMPARE(transformByte(0, state), quint8((key + 2) % 4 + 1));
    QCOMPARE(transformByte(0, state), quint8(key % 5 + 2));
    // The modulus starts at the plain size of 3 and grows by one for each of the three bytes.
    QCOMPARE(state.modulus, quint64(6));
}

void TestTransform::blockMatchesOracleForEverySmallSize()
{
    QRandomGenerator random(7);
    // Covers every size from 0 to 4096 inclusive, each with its own key and its own byte seed, so
    // every run is repeatable.
    for (int size = 0; size <= 4096; ++size) {
        const qint32 key = static_cast<qint32>(random.bounded(1 << 30));
        const QByteArray plain = fixtures::randomBytes(size, static_cast<quint32>(size));
        const QByteArray expected = oracle::transform(key, static_cast<quint64>(size), plain);
        QCOMPARE(engineTransform(key, static_cast<quint64>(size), plain), expected);
        // Byte at a time through the definition gives the same.
        if (size % 97 == 0) {
            TransformState state = TransformState::start(key, static_cast<quint64>(size));
            QByteArray bytes = plain;
            for (auto& c : bytes)
                c = static_cast<char>(transformByte(static_cast<quint8>(c), state));
            QCOMPARE(bytes, expected);
        }
    }
}

void TestTransform::blockMatchesOracleAcrossSignChanges()
{
    // Sizes where the running key passes 2^31 and wraps negative within the file.
    QRandomGenerator random(11);
    for (const qsizetype size : { qsizetype(70000), qsizetype(300001), qsizetype(3 << 20) }) {
        const qint32 key = static_cast<qint32>(random.bounded(1 << 30));
        const QByteArray plain = fixtures::randomBytes(size, 3);
        QCOMPARE(engineTransform(key, static_cast<quint64>(size), plain),
                 oracle::transform(key, static_cast<quint64>(size), plain));
    }
}

void TestTransform::farPositionsOfHugeFiles()
{
    // Windows of positions in files of 4 GiB and more, through the closed form.
    QRandomGenerator random(13);
    const quint64 sizes[] = { (quint64(1) << 32) - 1, quint64(1) << 32, (quint64(5) << 32) + 12345,
                              quint64(1) << 40 };
    for (const quint64 size : sizes) {
        for (int window = 0; window < 8; ++window) {
            // Keeps the start at least 70000 bytes before the end, so the whole window of at most
            // 65543 bytes lies inside the file.
            const quint64 first = random.bounded(size - 70000);
            const qint32 key = static_cast<qint32>(random.bounded(1 << 30));
            const QByteArray data = fixtures::randomBytes(65536 + window, static_cast<quint32>(window));
            QCOMPARE(engineTransform(key, size, data, first), oracle::transform(key, size, data, first));
        }
    }
}

void TestTransform::closedFormMatchesStepping()
{
    const qint32 key = 812345678;
    const quint64 size = 123457;
    TransformState stepped = TransformState::start(key, size);
    for (quint64 i = 0; i < size; ++i) {
        // Thirty-one checkpoints, from 0 up to 122970, compare the jumped state with the stepped
        // one before the byte at that index is processed.
        if (i % 4099 == 0) {
            const TransformState jumped = TransformState::at(key, size, i);
            QCOMPARE(jumped.runningKey, stepped.runningKey);
            QCOMPARE(jumped.modulus, stepped.modulus);
        }
        (void)transformByte(0, stepped);
    }
}

void TestTransform::headerCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("expected");
    const int accepted = int(HeaderCheck::Accepted);
    const int notEncrypted = int(HeaderCheck::NotEncrypted);
    const int otherVersion = int(HeaderCheck::UnrecognizedVersion);
    QTest::newRow("empty") << QByteArray() << notEncrypted;
    QTest::newRow("one byte X") << QByteArray("X") << notEncrypted;
    // Two bytes that begin like a header are reported as another version, not as plain data.
    QTest::newRow("XR only") << QByteArray("XR") << otherVersion;
    QTest::newRow("xr lower") << QByteArray("xr4_") << notEncrypted;
    QTest::newRow("version 3") << QByteArray("XR3_") << otherVersion;
    // The fourth byte is not compared, so any value there is accepted.
    QTest::newRow("any fourth byte") << QByteArray("XR4\x01") << accepted;
    QTest::newRow("proper") << QByteArray("XR4_") << accepted;
}

void TestTransform::headerCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);
    // The enum is compared as an int because the data table stores it that way.
    QCOMPARE(int(checkHeader(bytes.constData(), bytes.size())), expected);
}

QTEST_APPLESS_MAIN(TestTransform)
#include "tst_transform.moc"
