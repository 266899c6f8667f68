/*
 * Splits one line per row into words, passes that list to parseCliOptions, and compares the
 * command, both flags, the path and whether a usage error was reported. When there is an error,
 * the parsed command and the backup flag are still compared, so the table also pins what the
 * parser had set before it failed. replace and path are left unchecked in that case.
 */
#include "cli/clioptions.h"

#include <QTest>

class TestCliOptions : public QObject
{
    Q_OBJECT

private slots:
    void parses_data();
    void parses();
};

void TestCliOptions::parses_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("usageError");
    using C = CliOptions::Command;
    QTest::newRow("encrypt") << "encrypt a.txt" << int(C::Encrypt) << false << false << QByteArray("a.txt") << false;
    // Options are accepted after the path as well as before it.
    QTest::newRow("options anywhere") << "encrypt a.txt --backup --replace" << int(C::Encrypt) << true << true
                                      << QByteArray("a.txt") << false;
    QTest::newRow("decrypt") << "decrypt --replace b" << int(C::Decrypt) << false << true << QByteArray("b") << false;
    // After --, a word that starts with a dash is taken as the path.
    QTest::newRow("dash path after --") << "decrypt -- -odd" << int(C::Decrypt) << false << false << QByteArray("-odd")
                                        << false;
    // --help overrides the command given before it and leaves the path empty.
    QTest::newRow("help wins") << "encrypt --help" << int(C::Help) << false << false << QByteArray() << false;
    QTest::newRow("version") << "--version" << int(C::Version) << false << false << QByteArray() << false;
    QTest::newRow("nothing") << "" << int(C::None) << false << false << QByteArray() << true;
    QTest::newRow("unknown command") << "scramble a" << int(C::None) << false << false << QByteArray() << true;
    // An unknown option resets the command to None, whereas a missing or extra path keeps the
    // command.
    QTest::newRow("unknown option") << "encrypt --force a" << int(C::None) << false << false << QByteArray() << true;
    QTest::newRow("no path") << "encrypt" << int(C::Encrypt) << false << false << QByteArray() << true;
    QTest::newRow("two paths") << "encrypt a b" << int(C::Encrypt) << false << false << QByteArray() << true;
    // --backup on decrypt is reported as a usage error, with the flag still left set.
    QTest::newRow("backup on decrypt") << "decrypt --backup a" << int(C::Decrypt) << true << false << QByteArray() << true;
    QTest::newRow("key as argument is just a second path") << "encrypt a abcd" << int(C::Encrypt) << false << false
                                                           << QByteArray() << true;
}

void TestCliOptions::parses()
{
    QFETCH(QString, line);
    QFETCH(int, command);
    QFETCH(bool, backup);
    QFETCH(bool, replace);
    QFETCH(QByteArray, path);
    QFETCH(bool, usageError);
    QList<QByteArray> arguments;
    // Empty parts are skipped, so the empty line gives no arguments at all.
    for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        arguments.append(word.toUtf8());
    const CliOptions options = parseCliOptions(arguments);
    QCOMPARE(!options.error.isEmpty(), usageError);
    QCOMPARE(int(options.command), command);
    QCOMPARE(options.backup, backup);
    if (!usageError) {
        QCOMPARE(options.replace, replace);
        QCOMPARE(options.path, path);
    }
}

QTEST_APPLESS_MAIN(TestCliOptions)
#include "tst_clioptions.moc"
