#pragma once

// Small helpers for tests that work on real files in a QTemporaryDir.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace fixtures {

void writeFile(const QByteArray& path, const QByteArray& content);
QByteArray readFile(const QByteArray& path);
bool exists(const QByteArray& path);
QByteArray randomBytes(qsizetype size, quint32 seed);

struct KnownKey
{
    QByteArray key;
    qint32 numericKey;
};
struct KnownFile
{
    QByteArray key;
    QByteArray plain;
    QByteArray encrypted;
};
QList<KnownKey> knownKeys();
QList<KnownFile> knownFiles();

// Every entry below a folder, sorted: relative path, type, size, mode, content hash and
// link target; equal manifests mean equal trees.
QStringList manifest(const QByteArray& root);

// Reads the whole error log at the path (empty when there is none).
QByteArray readLog(const QString& path);

struct CliResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs the built command-line companion with the given arguments and standard input.
CliResult runCli(const QStringList& arguments, const QByteArray& input, const QStringList& extraEnvironment = {});

} // namespace fixtures
