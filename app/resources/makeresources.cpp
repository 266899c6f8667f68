// Build-time helper: draws the program's icon (logo.ico and PNGs of the usual sizes)
// and renders the help document from its HTML source to PDF. Needs nothing but Qt Gui,
// so a fresh checkout builds both without further tools.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

namespace {

// The shapes of app/resources/xr4.svg, on the same 256 x 256 grid.
QImage drawIcon(int size)
{
    // Premultiplied ARGB filled transparent, so everything outside the rounded square stays
    // see-through in the PNGs and the icon.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every coordinate below is on the 256 grid; the scale maps it to the requested size, e.g. a
    // factor of 0.125 for a 32-pixel image.
    painter.scale(size / 256.0, size / 256.0);

    QLinearGradient background(8, 8, 248, 248);
    background.setColorAt(0, QColor(0, 0, 0));
    background.setColorAt(1, QColor(83, 75, 72));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    QPainterPath shackle;
    shackle.moveTo(88, 124);
    shackle.lineTo(88, 92);
    // The top half of a circle, from the left leg at x 88 over y 52 to the right leg at x 168,
    // centred at y 92.
    shackle.arcTo(QRectF(88, 52, 80, 80), 180, -180);
    shackle.lineTo(168, 124);
    painter.setBrush(Qt::NoBrush);
    // Flat caps end the legs square at y 124, inside the body drawn next from y 118, so the ends
    // are covered.
    painter.setPen(QPen(Qt::white, 24, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(shackle);

    painter.setPen(QPen(Qt::white, 6));
    painter.setBrush(QColor(170, 0, 0));
    painter.drawRoundedRect(QRectF(60, 118, 136, 100), 16, 16);

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The keyhole is this circle plus a trapezoid widening downward from y 160 to 196.
    painter.drawEllipse(QPointF(128, 156), 15, 15);
    const QPointF keyhole[] = { { 120, 160 }, { 136, 160 }, { 140, 196 }, { 116, 196 } };
    painter.drawPolygon(keyhole, 4);
    return image;
}

bool writeIcons(const QString& icoPath, const QString& pngFolder)
{
    // Each size is drawn afresh at its own resolution rather than scaled from one image.
    const int sizes[] = { 16, 24, 32, 48, 64, 128, 256 };
    // A folder that cannot be made shows up as the first failed save below.
    QDir().mkpath(pngFolder);
    for (const int size : sizes) {
        const QString path = pngFolder + QStringLiteral("/xr4-%1.png").arg(size);
        if (!drawIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
    }
    // The window icon; 64 pixels serve title bars and task switchers alike.
    QImageWriter writer(icoPath, "ico");
    // When no writer for the ico format is available the write fails and errorString gives the
    // reason.
    if (!writer.write(drawIcon(64))) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(icoPath), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

bool writeHelp(const QString& sourcePath, const QString& pdfPath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(sourcePath));
        return false;
    }
    QTextDocument document;
    // The 10-point default applies to text the HTML does not size itself; it is set before the
    // HTML is loaded.
    QFont font = document.defaultFont();
    font.setPointSize(10);
    document.setDefaultFont(font);
    document.setHtml(QString::fromUtf8(source.readAll()));

    QPdfWriter pdf(pdfPath);
    pdf.setTitle(QStringLiteral("XR 4 Help"));
    pdf.setCreator(QStringLiteral("XR 4"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // 20 mm margins on every side of an A4 page.
    pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    document.print(&pdf);
    // print returns nothing, so success is taken as the PDF existing afterwards.
    return QFile::exists(pdfPath);
}

// Only the first occurrence of a flag counts; a flag that is absent or last gives an empty value,
// e.g. the arguments ending in "--icon" give no icon path.
QString argumentAfter(const QStringList& arguments, const QString& name)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    const QString ico = argumentAfter(arguments, QStringLiteral("--icon"));
    const QString pngs = argumentAfter(arguments, QStringLiteral("--pngs"));
    const QString helpSource = argumentAfter(arguments, QStringLiteral("--help-source"));
    const QString help = argumentAfter(arguments, QStringLiteral("--help"));
    // All four options are required; any missing one prints the usage and exits with 2, apart from
    // the 1 of a failed write.
    if (ico.isEmpty() || pngs.isEmpty() || helpSource.isEmpty() || help.isEmpty()) {
        std::fprintf(stderr,
                     "usage: xr4-resources --icon FILE --pngs FOLDER --help-source HTML --help PDF\n");
        return 2;
    }
    // The help is written only after every icon succeeded, since && stops at the first failure.
    return writeIcons(ico, pngs) && writeHelp(helpSource, help) ? 0 : 1;
}
