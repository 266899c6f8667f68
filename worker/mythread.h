#pragma once

#include "platform/platform.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <optional>

class Prompter;
class TransactionStartEvent;
struct TransformState;

// Runs one task off the GUI thread: one file job for a file task, one per file for a
// folder task. Reports only through TransactionStartEvents posted to its receiver and
// through its prompter; afterwards it idles in its own event loop until quit().
class MyThread : public QThread
{
    Q_OBJECT

public:
    MyThread();
    ~MyThread() override;

    // Task fields, set by the owner before start().
    QByteArray outputPath;
    QByteArray inputPath;
    qint32 numericKey = 0;
    qint32 taskKind = 0;
    bool backup = false;
    std::atomic<bool> paused { false };
    std::atomic<bool> done { false };
    quint64 totalSize = 0;
    std::atomic<qint32> jobResult { 0 };

    void setReceiver(QObject* receiver);
    void setPathLists(QList<QByteArray> destinationPaths, QList<QByteArray> sourcePaths);
    // Where the jobs' failure messages go; may be called from the worker thread.
    void setPrompter(Prompter* prompter);

    void pause();
    void resume();
    bool stopRequested() const { return m_stop.load(std::memory_order_acquire); }

    // Inputs of failed folder jobs that could not be put back under their own names;
    // read once the thread has finished.
    QList<QByteArray> unrestoredInputs() const { return m_unrestored; }

    [[nodiscard]] int encryptFile();
    [[nodiscard]] int decryptFile();

    static constexpr qint64 kBlockSize = 1 << 20;
    static constexpr qint64 kPauseInterval = 64 * 1024;
    // Files larger than this have their blocks written on a thread of their own.
    static constexpr qint64 kPipelineThreshold = 2 * kBlockSize;
    static constexpr int kPipelineBuffers = 4;

public slots:
    // Stops the worker for good: no byte is written once this returns, both files are
    // closed and the thread has finished (when called from another thread).
    void terminate();

protected:
    void run() override;

private:
    enum class Outcome { Completed, Failed, Stopped };
    Outcome runJob(bool encrypt);
    Outcome transformPayload(quint64 plainSize, quint64 stepSize, TransformState& state, qint64 prefixSize,
                             int& error, bool& sizeChanged);
    Outcome transformPayloadPipelined(quint64 plainSize, quint64 stepSize, TransformState& state, qint64 prefixSize,
                                      int& error, bool& sizeChanged);
    Outcome readBlock(char* into, qint64 wanted, int& error, bool& sizeChanged);
    bool transformPaced(TransformState& state, unsigned char* payload, qint64 size, quint64 stepSize);
    Outcome inputEndsHere(int& error, bool& sizeChanged);
    std::optional<quint64> availableSpaceFor(quint64 plainSize, bool fileTask);
    Outcome failAfterOutput(const QByteArray& logSentence, int error, const QString& message);
    void restoreInput(const QString& message);
    void closeFiles();
    void progressStep();
    void post(TransactionStartEvent* event);
    void postFinal(bool closeOnFinal);
    void tell(const QString& text, const QString& informativeText = QString());
    bool pausePoint();

    QMutex pauseMutex;
    QWaitCondition resumeCondition;
    quint64 bytesSinceStep = 0;
    qint32 estimateEnd = 0;
    qint32 estimateStart = 0;
    QList<QByteArray> destinationPaths;
    QList<QByteArray> sourcePaths;
    platform::File inputFile;
    platform::File outputFile;
    qint32 stepsPosted = 0;
    qint32 stepsSinceEstimate = 0;
    QObject* receiver = nullptr;

    Prompter* m_prompter = nullptr;
    std::atomic<bool> m_stop { false };
    QList<QByteArray> m_unrestored;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::optional<quint64> m_knownFree;
    quint64 m_writtenSinceFreeQuery = 0;
};
