// Placeholder until folder tasks are built: every folder task gives up.
#include "folders/foldertask.h"
#include "folders/foldertree.h"

void scanFolder(quint64&, PathList&, QByteArray, QByteArray, bool) {}
void mirrorFolderTree(const QByteArray&, const QByteArray&) {}
bool removeFolderTree(const QByteArray&) { return false; }
// taskKind is ignored; every folder gets "_bak" appended.
QByteArray temporaryFolderPath(qint32, const QByteArray& folderPath) { return folderPath + "_bak"; }
QByteArray volumeRootOf(const QByteArray& path) { return path; }
// Returning false makes every folder task give up before the worker starts.
bool prepareFolderTask(FolderTask&, Prompter&) { return false; }
void completeFolderTask(const FolderTask&, bool, const PathList&, Prompter&) {}
// false reports that nothing could be put back.
bool rollBackFolderTask(const FolderTask&, Prompter&) { return false; }
