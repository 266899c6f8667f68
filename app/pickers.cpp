/*
 * Shows the file and folder choosers, or answers from a scripted queue instead. Every request
 * first records its title in one process-wide record guarded by a mutex. Once setNextPick has been
 * called, each later request takes the oldest queued path, or an empty one when the queue is
 * empty, and no window opens. Otherwise runChooser opens a non-native dialog centred on the
 * primary screen and turns the first selected display path back into file system bytes.
 */
#include "app/pickers.h"

#include "common/paths.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>

namespace {

const QString kFileTitle = QStringLiteral("Open File For Encryption or Decryption - (Morvane Zezeduviz 4.0)");
const QString kFolderTitle
    = QStringLiteral("Open Folder for Encryption or Decryption - (Morvane Zezeduviz 4.0)");

// The shared record of scripted answers and asked-for titles; every access goes through seam()
// under its mutex.
struct Seam
{
    QMutex mutex;
    bool scripted = false;
    QList<QByteArray> picks;
    QStringList titles;
};

Seam& seam()
{
    static Seam instance;
    return instance;
}

bool scriptedPick(const QString& title, QByteArray& path)
{
    QMutexLocker lock(&seam().mutex);
    seam().titles.append(title);
    if (!seam().scripted)
        return false;
    // For example, after setNextPick("a") alone the first call returns "a" and a second returns
    // empty, a cancel; clearRecord leaves scripted set, so windows stay off.
    path = seam().picks.isEmpty() ? QByteArray() : seam().picks.takeFirst();
    return true;
}

// The toolkit's own chooser, so that it can be placed: the desktop's native one opens
// wherever its toolkit likes.
QByteArray runChooser(const QString& title, bool folder)
{
    QFileDialog chooser(nullptr, title);
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    if (folder) {
        chooser.setFileMode(QFileDialog::Directory);
        chooser.setOption(QFileDialog::ShowDirsOnly);
    } else {
        chooser.setFileMode(QFileDialog::ExistingFile);
        chooser.setNameFilter(QStringLiteral("All Files (*)"));
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // At least 600 x 400, so a small size hint still gives a usable chooser; the move centres
        // that size on the screen's full geometry.
        const QSize size = chooser.sizeHint().expandedTo(QSize(600, 400));
        chooser.resize(size);
        chooser.move(area.x() + area.width() / 2 - size.width() / 2,
                     area.y() + area.height() / 2 - size.height() / 2);
    }
    if (chooser.exec() != QDialog::Accepted)
        return QByteArray();
    const QStringList chosen = chooser.selectedFiles();
    return chosen.isEmpty() ? QByteArray() : pathFromDisplay(chosen.first());
}

} // namespace

QByteArray Pickers::pickFile()
{
    QByteArray path;
    if (scriptedPick(kFileTitle, path))
        return path;
    return runChooser(kFileTitle, false);
}

QByteArray Pickers::pickFolder()
{
    QByteArray path;
    if (scriptedPick(kFolderTitle, path))
        return path;
    return runChooser(kFolderTitle, true);
}

void Pickers::setNextPick(const QByteArray& path)
{
    QMutexLocker lock(&seam().mutex);
    seam().scripted = true;
    seam().picks.append(path);
}

QStringList Pickers::titles()
{
    QMutexLocker lock(&seam().mutex);
    return seam().titles;
}

void Pickers::clearRecord()
{
    QMutexLocker lock(&seam().mutex);
    seam().titles.clear();
    seam().picks.clear();
}
