#pragma once

#include <QByteArray>
#include <QString>

// Appends one entry (framed by a line feed before and after) to the error log. Never
// fails towards its caller: when no log file can be opened, a line goes to standard
// output and the caller carries on. Safe to call from any thread.
void writeErrorLog(const QByteArray& entry);

// Where entries go: "errorlog.txt" beside the program, or in the user's application
// data folder when the program's folder is not writable.
QString errorLogPath();
// Tests and tools point the log elsewhere; an empty path restores the default.
void setErrorLogPath(const QString& path);

// "File: <path>\nError: <sentence>\n" + "Error code:<code>", the shape of most entries.
QByteArray logEntry(const char* label, const QByteArray& path, const char* sentence, int code);
QByteArray logEntry(const char* label, const QByteArray& path, const char* sentence);
