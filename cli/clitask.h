#pragma once

#include "cli/clioptions.h"
#include "folders/foldertask.h"
#include "worker/mythread.h"

#include <QObject>

class CliPrompter;
class QEventLoop;

// Runs one task of the command-line companion with the engine's own steps: moving the
// selection aside, the worker, completion, and the roll-back when interrupted.
class CliTask : public QObject
{
    Q_OBJECT

public:
    // folder: the path names a folder (a folder task), otherwise a regular file.
    CliTask(const CliOptions& options, bool folder, qint32 numericKey, CliPrompter& prompter);
    ~CliTask() override;

    // The process's exit status.
    [[nodiscard]] int run();

protected:
    void customEvent(QEvent* event) override;

private:
    bool prepare();
    void startWorker();
    [[nodiscard]] bool rollBack();
    // The exit status of a task that completed.
    [[nodiscard]] int completeTask();
    void onInterrupt();
    void finish(int exitCode);
    void showProgress();

    CliOptions m_options;
    qint32 m_numericKey;
    qint32 m_taskKind;
    CliPrompter& m_prompter;
    MyThread m_worker;
    QByteArray m_tempPath;
    FolderTask m_folderTask;
    QEventLoop* m_loop = nullptr;
    bool m_finished = false;
    int m_exitCode = 1;
    int m_percent = 0;
    QString m_timeLeft;
    QString m_currentFile;
};
