#pragma once

// Real folder trees for the folder-task tests.

#include "folders/foldertask.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>

class MyThread;
class Prompter;

namespace trees {

QByteArray join(const QByteArray& root, const QByteArray& relative);
// Byte-path file access (QFile cannot name a file whose name is not valid UTF-8).
void writeBytes(const QByteArray& path, const QByteArray& content);
QByteArray readBytes(const QByteArray& path);
void makeFolder(const QByteArray& path, quint32 mode = 0755);
void makeLink(const QByteArray& target, const QByteArray& path);
void makeFifo(const QByteArray& path);
// Gives the owner full access to every folder below root, then removes it (QTemporaryDir
// cannot remove names that are not valid UTF-8).
void removeAll(const QByteArray& root);

// A tree with every kind of entry a task must carry through unchanged: files of several
// sizes (an empty one too), hidden files and dot-folders, names with spaces and bytes that
// are not UTF-8, empty folders, a read-only and a private folder, links inside the tree,
// to a folder, dangling, and to a sentinel file and folder under outside, and a FIFO.
void buildRichTree(const QByteArray& root, const QByteArray& outside);

// Relative path -> content of every regular file below root.
QHash<QByteArray, QByteArray> regularFiles(const QByteArray& root);
// Whether any regular file lies below root (nothing is read).
bool hasRegularFile(const QByteArray& root);
// The manifest lines of everything that is not a regular file (folders with their bits,
// links with their targets, special files).
QStringList nonRegularManifest(const QByteArray& root);

// Collects what a worker posts.
class EventLog : public QObject
{
public:
    int steps = 0;
    int finals = 0;
    bool closeOnFinal = false;
    QStringList announcements;

protected:
    void customEvent(QEvent* event) override;
};

// Runs a prepared folder task on a worker to its completed event and ends its thread.
void runWorker(MyThread& worker, const FolderTask& task, qint32 numericKey, bool backup, EventLog& events,
               Prompter& prompter);

} // namespace trees
