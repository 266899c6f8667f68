/*
 * Drives a worker thread from a test. EventCollector turns posted progress events into counters,
 * and runWorkerToEnd starts the worker and pumps the event loop until the final event arrives or
 * the thread ends. runFileTask first moves the file aside, then runs the worker. ScratchMount
 * mounts and unmounts a small tmpfs through the mount tools.
 */
#include "tests/support/taskharness.h"

#include "common/prompt.h"
#include "common/taskkind.h"
#include "worker/filetask.h"
#include "worker/mythread.h"
#include "worker/progressevent.h"

#include <QCoreApplication>
#include <QProcess>

void EventCollector::customEvent(QEvent* event)
{
    if (event->type() != TransactionStartEvent::EventType)
        return;
    const auto* progress = static_cast<TransactionStartEvent*>(event);
    // Once the final event has arrived, later events are only counted, so tests can check that
    // none follow it.
    if (final) {
        ++eventsAfterFinal;
        return;
    }
    if (progress->isFileName) {
        fileNames.append(progress->fileName);
        return;
    }
    // Every event that is neither a file name nor final counts as a step; the steps that carry
    // time text are the estimates.
    if (!progress->isFinal)
        ++steps;
    if (progress->hasTime) {
        if (progress->isFinal) {
            finalTime = progress->timeText;
        } else {
            ++estimates;
            timeTexts.append(progress->timeText);
        }
    }
    if (progress->isFinal) {
        final = true;
        closeOnFinal = progress->closeOnFinal;
    }
}

void runWorkerToEnd(MyThread& worker, EventCollector& collector)
{
    worker.setReceiver(&collector);
    worker.start();
    while (!collector.final && !worker.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    worker.quit();
    worker.wait();
    // This delivers events posted after the loop stopped, so eventsAfterFinal sees them.
    QCoreApplication::processEvents();
}

FileTaskRun runFileTask(qint32 taskKind, const QByteArray& path, qint32 numericKey, bool backup, Prompter& prompter)
{
    FileTaskRun run;
    const QByteArray temp = temporaryFilePath(taskKind, path);
    // If the file cannot be moved aside, the worker never runs and started stays false.
    if (!moveSourceAside(path, temp, prompter))
        return run;
    run.started = true;
    MyThread worker;
    // The worker reads the moved-aside copy and writes the result under the original name.
    worker.outputPath = path;
    worker.inputPath = temp;
    worker.numericKey = numericKey;
    worker.taskKind = taskKind;
    worker.backup = backup;
    worker.setPrompter(&prompter);
    EventCollector collector;
    runWorkerToEnd(worker, collector);
    run.jobResult = worker.jobResult;
    run.done = worker.done;
    run.steps = collector.steps;
    run.estimates = collector.estimates;
    run.final = collector.final;
    run.closeOnFinal = collector.closeOnFinal;
    run.finalTime = collector.finalTime;
    return run;
}

ScratchMount::ScratchMount(const QByteArray& where, const QByteArray& size)
    : m_where(where)
{
    // Mounting counts as done only on exit code 0; without the rights m_mounted stays false and
    // the destructor skips the unmount.
    m_mounted = QProcess::execute(QStringLiteral("mount"),
                                  { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                    QStringLiteral("size=") + QString::fromLatin1(size), QStringLiteral("tmpfs"),
                                    QString::fromLocal8Bit(where) })
        == 0;
}

ScratchMount::~ScratchMount()
{
    // A lazy unmount detaches the mount even while files on it are still open.
    if (m_mounted)
        (void)QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-l"), QString::fromLocal8Bit(m_where) });
}

bool ScratchMount::makeReadOnly()
{
    return m_mounted
        && QProcess::execute(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,ro"),
                                                        QString::fromLocal8Bit(m_where) })
        == 0;
}
