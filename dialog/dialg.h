#pragma once

#include "common/crossthreadprompter.h"
#include "dialog/messageboxprompter.h"
#include "folders/foldertask.h"
#include "worker/mythread.h"

#include <QByteArray>
#include <QDialog>
#include <memory>

class QTimer;

namespace Ui {
class dialgClass;
}

// The modal window that runs exactly one task: it moves the selection aside (through
// the engine's steps), starts the worker, shows its progress, and on a cancel asks,
// stops the worker and has the engine put everything back. It never closes while its
// worker could still be writing.
class dialg : public QDialog
{
    Q_OBJECT

public:
    // flags are accepted for symmetry with other windows; the dialog always has a title
    // bar without buttons.
    dialg(qint32 taskKind, QByteArray filePath, qint32 numericKey, bool makeBackup, QByteArray folderPath,
          QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~dialg() override;

public slots:
    // Escape ends a dialog through reject(); here it is a close request like any other.
    void reject() override;

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void reactToToggle();
    void on_btnOk_clicked();
    void on_btnCancel_clicked();
    void processXR();
    int terminateP();

private:
    void startWorker();
    void enterCompletedState();
    void showResult();
    void rollBack();
    void endIdleWorker();

    friend class TestTaskDialog;
    friend class TestMainWindow;

    // The prompters outlive the worker, which may still be asking through them while it
    // is being stopped.
    MessageBoxPrompter boxes;
    CrossThreadPrompter workerBoxes;
    FolderTask folderTask;
    MyThread worker;
    std::unique_ptr<Ui::dialgClass> ui;
    QByteArray filePath;
    QByteArray tempFilePath;
    QByteArray folderPath;
    qint32 taskKind;
    bool makeBackup;
    QTimer* launchTimer = nullptr;
    bool startFailed = false;
    bool showAfterCompletion = true;
    bool workerStarted = false;
    bool completed = false;
};
