#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

// Asks the desktop to open a local file or folder with its default application (the
// help document in its viewer, a folder in the file manager). Tests record the URLs
// instead of starting anything, and choose the outcome.
class DesktopOpener
{
public:
    // false: the desktop could not be asked; platform::lastErrorNumber() tells more.
    [[nodiscard]] static bool open(const QByteArray& path);

    static void startRecording(bool outcome = true);
    static QList<QUrl> openedUrls();
    static void clearRecord();
};
