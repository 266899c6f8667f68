#pragma once

// Small helpers on byte paths (the file system's own bytes, "/" as separator).

#include <QByteArray>
#include <QString>

// The text after the last separator, or the whole path when there is none or nothing
// follows it.
QByteArray lastComponent(const QByteArray& path);
// The text before the last separator, or the whole path when there is none.
QByteArray parentPath(const QByteArray& path);
// A path as text for labels, messages and the log; the bytes come back unchanged with
// pathFromDisplay.
QString displayPath(const QByteArray& path);
QByteArray pathFromDisplay(const QString& text);
// The folder that holds a path ("." for a bare name, "/" for a name at the root).
QByteArray containingFolder(const QByteArray& path);
