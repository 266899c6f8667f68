/*
 * Path helpers that work on raw bytes and split at the platform separator. For example,
 * lastComponent("a/b") is "b", but lastComponent("a/") is "a/", the whole path. parentPath("/x")
 * is empty, while containingFolder("/x") is "/" and containingFolder("x") is ".". The display
 * conversions use QFile's name encoding.
 */
#include "common/paths.h"

#include "platform/platform.h"

#include <QFile>

QByteArray lastComponent(const QByteArray& path)
{
    const qsizetype cut = path.lastIndexOf(platform::separator());
    // cut + 1 == size means the path ends in a separator, so the whole path is returned.
    if (cut < 0 || cut + 1 >= path.size())
        return path;
    return path.mid(cut + 1);
}

QByteArray parentPath(const QByteArray& path)
{
    const qsizetype cut = path.lastIndexOf(platform::separator());
    if (cut < 0)
        return path;
    // A separator in first place gives an empty parent here, while containingFolder gives "/" for
    // the same path.
    return path.left(cut);
}

QString displayPath(const QByteArray& path)
{
    return QFile::decodeName(path);
}

QByteArray pathFromDisplay(const QString& text)
{
    return QFile::encodeName(text);
}

QByteArray containingFolder(const QByteArray& path)
{
    const qsizetype cut = path.lastIndexOf(platform::separator());
    if (cut < 0)
        return QByteArrayLiteral(".");
    if (cut == 0)
        return QByteArray(1, platform::separator());
    return path.left(cut);
}
