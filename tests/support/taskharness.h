#pragma once

// Runs engine tasks in tests the way the front ends do, and records what the worker
// posted.

#include <QByteArray>
#include <QObject>
#include <QStringList>

class MyThread;
class Prompter;

class EventCollector : public QObject
{
    Q_OBJECT

public:
    int steps = 0;
    int estimates = 0;
    int eventsAfterFinal = 0;
    bool final = false;
    bool closeOnFinal = false;
    QString finalTime;
    QStringList fileNames;
    QStringList timeTexts;

protected:
    void customEvent(QEvent* event) override;
};

struct FileTaskRun
{
    bool started = false;
    int jobResult = -1;
    bool done = false;
    int steps = 0;
    int estimates = 0;
    bool final = false;
    bool closeOnFinal = false;
    QString finalTime;
};

// Moves the file aside, runs the worker to its final event and ends it.
FileTaskRun runFileTask(qint32 taskKind, const QByteArray& path, qint32 numericKey, bool backup, Prompter& prompter);

// Starts the worker on a prepared task and processes events until its final event (or
// until the thread has ended).
void runWorkerToEnd(MyThread& worker, EventCollector& collector);

// A small tmpfs mounted for one test (root only): a full or read-only file system for
// error paths. isMounted() is false where mounting is not allowed; the test then skips.
class ScratchMount
{
public:
    explicit ScratchMount(const QByteArray& where, const QByteArray& size);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool isMounted() const { return m_mounted; }
    bool makeReadOnly();
    const QByteArray& path() const { return m_where; }

private:
    QByteArray m_where;
    bool m_mounted = false;
};
