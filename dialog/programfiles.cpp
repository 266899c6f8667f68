/*
 * Finds a file shipped with the program by checking beside the executable first, then in
 * ../share/xr4 relative to it, and returns the first that exists as a byte path; if neither exists
 * it returns the path beside the executable.
 */
#include "dialog/programfiles.h"

#include "common/paths.h"

#include <QCoreApplication>
#include <QFileInfo>

QByteArray programFile(const char* name)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString fileName = QString::fromLatin1(name);
    const QString beside = programFolder + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(beside))
        return pathFromDisplay(beside);
    const QString installed
        = QFileInfo(programFolder + QStringLiteral("/../share/xr4/") + fileName).absoluteFilePath();
    if (QFileInfo::exists(installed))
        return pathFromDisplay(installed);
    return pathFromDisplay(beside);
}

QString programIconPath()
{
    return displayPath(programFile("logo.ico"));
}
