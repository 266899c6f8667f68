/*
 * Checks the text remainingTimeText gives for a number of milliseconds. Units are truncated, never
 * rounded, and zero or negative input shows "1 Second". Only the two largest units appear, and a
 * zero unit is dropped. For example, 62500 ms is 62 whole seconds, giving "1 Minute and 2
 * Seconds". 7350000 ms is 122 whole minutes, giving "2 Hours and 2 Minutes" with the seconds
 * dropped.
 */
#include "worker/remainingtime.h"

#include <QTest>

class TestRemainingTime : public QObject
{
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
};

void TestRemainingTime::texts_data()
{
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QString>("text");
    const std::pair<int, const char*> cases[] = {
        { -5000, "1 Second" },
        { 0, "1 Second" },
        { 1999, "1 Second" },
        { 2000, "2 Seconds" },
        { 59999, "59 Seconds" },
        { 60000, "1 Minute" },
        { 60999, "1 Minute" },
        { 61000, "1 Minute and 1 Second" },
        { 62500, "1 Minute and 2 Seconds" },
        { 125000, "2 Minutes and 5 Seconds" },
        { 3599999, "59 Minutes and 59 Seconds" },
        { 3600000, "1 Hour" },
        { 3659999, "1 Hour" },
        { 3660000, "1 Hour and 1 Minute" },
        { 7260000, "2 Hours and 1 Minute" },
        { 7350000, "2 Hours and 2 Minutes" },
        { 360000000, "100 Hours" },
    };
    // The expected text doubles as the row name; every row's text differs, so names stay unique.
    for (const auto& [milliseconds, text] : cases)
        QTest::newRow(text) << milliseconds << QString::fromLatin1(text);
}

void TestRemainingTime::texts()
{
    QFETCH(int, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(remainingTimeText(milliseconds), text);
}

QTEST_APPLESS_MAIN(TestRemainingTime)
#include "tst_remainingtime.moc"
