#pragma once

// The steps of a file task around the worker's job: moving the selected file aside
// before the start, and putting it back when the task is cancelled. The task dialog and
// the command-line companion run these same steps, with the same texts.

#include <QByteArray>
#include <QtGlobal>

class Prompter;

// The selected file with ".bak" (encryption) or ".xr" (decryption) appended.
[[nodiscard]] QByteArray temporaryFilePath(qint32 taskKind, const QByteArray& filePath);

// Renames the selected file to its temporary name. When that name is taken the user is
// asked whether to replace it. false: the task must not start; the user has been told.
[[nodiscard]] bool moveSourceAside(const QByteArray& filePath, const QByteArray& tempFilePath, Prompter& prompter);

// Undoes a cancelled file task: the partly written result goes, the temporary file gets
// its own name back. false: something could not be put back; the log has the details and
// the user has been told where the original now is.
[[nodiscard]] bool rollBackFileTask(const QByteArray& filePath, const QByteArray& tempFilePath, Prompter& prompter);
