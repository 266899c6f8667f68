/*
 * Checks the derivation from key text to number in three ways. Fixture keys are compared with
 * their recorded numbers, hand-picked rows pin exact outputs, and a sweep of generated keys must
 * land strictly between 0 and 2^30. A separate table checks which key texts isValidKeyText
 * accepts. No application object is created, so none of these slots may touch widgets or an event
 * loop.
 */
#include "cipher/keyderivation.h"
#include "tests/support/fixtures.h"

#include <QTest>

class TestKeyDerivation : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers();
    void derivedCases_data();
    void derivedCases();
    void alwaysPositiveAndBelow2To30();
    void keyValidity_data();
    void keyValidity();
};

void TestKeyDerivation::knownAnswers()
{
    const auto keys = fixtures::knownKeys();
    // The floor of ten stops an empty or truncated fixture list from passing without a single
    // comparison.
    QVERIFY(keys.size() >= 10);
    for (const auto& known : keys)
        QCOMPARE(deriveNumericKey(known.key), known.numericKey);
}

void TestKeyDerivation::derivedCases_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("expected");
    // Up to eight digits: the length digit followed by the digits.
    QTest::newRow("eight digits") << QByteArray("00001234") << 800001234;
    // It has the same numeric value as "12" would, yet gives a different result, so the derivation
    // depends on the characters and their count and not on the number they spell.
    QTest::newRow("leading zeros matter") << QByteArray("0012") << 40012;
    // Nine digits: D has ten characters and splits into 9 + 1.
    QTest::newRow("nine digits split 9+1") << QByteArray("000000001") << 900000000 + 1;
    // Case changes the code, so the number.
    QTest::newRow("upper A") << QByteArray("A000") << 465000 + 65;
    QTest::newRow("lower a") << QByteArray("a000") << 497000 + 97;
    // A ten-digit sum loses its last digit: "16" + 16 x "99"... keeps 9 digits.
    QTest::newRow("sum cut to nine digits") << QByteArray("9999999999999999") << 116999999;
}

void TestKeyDerivation::derivedCases()
{
    QFETCH(QByteArray, key);
    QFETCH(int, expected);
    QCOMPARE(deriveNumericKey(key), expected);
}

void TestKeyDerivation::alwaysPositiveAndBelow2To30()
{
    // Keys whose letters sit entirely in the dropped middle part collide.
    QCOMPARE(deriveNumericKey("AAAAAzAyAAAAAAAA"), deriveNumericKey("AAAAAyAzAAAAAAAA"));
    const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray key;
    // Builds 2000 generated keys whose lengths cycle through 1 to 16, so each length appears 125
    // times.
    for (int n = 0; n < 2000; ++n) {
        key.clear();
        const int length = 1 + n % 16;
        for (int c = 0; c < length; ++c)
            key.append(alphabet.at((n * 7 + c * 13 + c * n) % alphabet.size()));
        const qint32 value = deriveNumericKey(key);
        // The key text is the failure message, so a failing row names the key that produced it.
        QVERIFY2(value > 0 && value < (1 << 30), key.constData());
    }
}

void TestKeyDerivation::keyValidity_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("valid");
    QTest::newRow("three") << QByteArray("abc") << false;
    QTest::newRow("four") << QByteArray("abcd") << true;
    QTest::newRow("sixteen") << QByteArray("abcdefghij012345") << true;
    // Four to sixteen characters pass, and the three- and seventeen-character rows mark both
    // bounds.
    QTest::newRow("seventeen") << QByteArray("abcdefghij0123456") << false;
    QTest::newRow("space") << QByteArray("ab cd") << false;
    QTest::newRow("punctuation") << QByteArray("abc!") << false;
    // Five bytes is a valid length, so only the bytes above 0x7F can make this row fail.
    QTest::newRow("non-ascii") << QByteArray("abc\xc3\xa9") << false;
}

void TestKeyDerivation::keyValidity()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, valid);
    QCOMPARE(isValidKeyText(key), valid);
}

QTEST_APPLESS_MAIN(TestKeyDerivation)
#include "tst_keyderivation.moc"
