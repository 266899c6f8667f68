#pragma once

#include <QByteArray>
#include <QStringList>

// The file and folder choosers of the main window. Each returns the chosen path as the
// file system's bytes, empty when the user cancelled. Both open centred on the screen.
class Pickers
{
public:
    [[nodiscard]] static QByteArray pickFile();
    [[nodiscard]] static QByteArray pickFolder();

    // The test seam: the next picker returns this path without showing a window (an
    // empty path is a cancel). Once used, pickers never show a window again in this
    // process; one with no prepared answer cancels.
    static void setNextPick(const QByteArray& path);
    static void setNextPickCancelled() { setNextPick(QByteArray()); }
    // The titles of the pickers asked for, in order.
    static QStringList titles();
    static void clearRecord();
};
