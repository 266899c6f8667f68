/*
 * Opens a local path with the desktop's default handler, unless recording is switched on. In that
 * case the URL is only stored and the preset outcome is returned. The recording state lives in one
 * mutex-guarded static that all threads share. Recording stays on once started, and clearRecord
 * empties the list but leaves recording on.
 */
#include "dialog/desktopopener.h"

#include "common/paths.h"

#include <QDesktopServices>
#include <QMutex>

namespace {

struct Seam
{
    QMutex mutex;
    bool recording = false;
    bool outcome = true;
    QList<QUrl> urls;
};

Seam& seam()
{
    // A function-local static, built on first use.
    static Seam instance;
    return instance;
}

} // namespace

bool DesktopOpener::open(const QByteArray& path)
{
    const QUrl url = QUrl::fromLocalFile(displayPath(path));
    {
        QMutexLocker lock(&seam().mutex);
        if (seam().recording) {
            seam().urls.append(url);
            // While recording, nothing is opened and the caller gets the outcome given to
            // startRecording.
            return seam().outcome;
        }
    }
    // Called after the lock is released, so a slow desktop handler never blocks the recording
    // calls.
    return QDesktopServices::openUrl(url);
}

void DesktopOpener::startRecording(bool outcome)
{
    QMutexLocker lock(&seam().mutex);
    seam().recording = true;
    seam().outcome = outcome;
}

QList<QUrl> DesktopOpener::openedUrls()
{
    QMutexLocker lock(&seam().mutex);
    return seam().urls;
}

void DesktopOpener::clearRecord()
{
    QMutexLocker lock(&seam().mutex);
    seam().urls.clear();
}
