#pragma once

#include <QtGlobal>

// The four tasks, with the numbers that the main window, the task dialog and the
// worker exchange.
enum TaskKind : qint32 {
    EncryptFile = 1,
    DecryptFile = 2,
    EncryptFolder = 3,
    DecryptFolder = 4,
};

inline bool isFileTask(qint32 kind) { return kind == EncryptFile || kind == DecryptFile; }
inline bool isFolderTask(qint32 kind) { return kind == EncryptFolder || kind == DecryptFolder; }
inline bool isEncryptTask(qint32 kind) { return kind == EncryptFile || kind == EncryptFolder; }
