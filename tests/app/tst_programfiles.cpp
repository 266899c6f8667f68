#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QTest>

// The icon and the help document that the build puts beside the program.
class TestProgramFiles : public QObject
{
    Q_OBJECT

private slots:
    void iconBesideProgram()
    {
        const QString icon = programFolder() + QStringLiteral("/logo.ico");
        QImageReader reader(icon);
        QCOMPARE(reader.format(), QByteArray("ico"));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), QSize(64, 64));
        // Opaque in the middle, transparent in the rounded corner.
        QCOMPARE(qAlpha(image.pixel(32, 32)), 255);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    void helpBesideProgram()
    {
        QFile help(programFolder() + QStringLiteral("/XR_Help.pdf"));
        QVERIFY(help.open(QIODevice::ReadOnly));
        const QByteArray content = help.readAll();
        QVERIFY(content.startsWith("%PDF-"));
        // More than a page of text, with the document's title.
        QVERIFY(content.count("/Type /Page\n") + content.count("/Type /Page\r") >= 2);
        QVERIFY(content.contains("/Title"));
    }

private:
    static QString programFolder() { return QFileInfo(qEnvironmentVariable("XR4_GUI")).absolutePath(); }
};

QTEST_MAIN(TestProgramFiles)
#include "tst_programfiles.moc"
