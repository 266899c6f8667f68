#include "worker/mythread.h"

#include "cipher/format.h"
#include "cipher/transform.h"
#include "common/paths.h"
#include "common/prompt.h"
#include "common/taskkind.h"
#include "worker/blockwriter.h"
#include "worker/errorlog.h"
#include "worker/progressevent.h"
#include "worker/remainingtime.h"
#include "worker/taskjournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

namespace {

const QString kFinalTimeText = QStringLiteral("0 Second");

// A monotonic millisecond clock; only differences are used.
qint32 now()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return static_cast<qint32>(clock.elapsed());
}

qint32 elapsedMilliseconds(qint32 end, qint32 start)
{
    return end - start;
}

QString text(const QByteArray& path)
{
    return displayPath(path);
}

bool isOutOfSpace(int error)
{
    return error == platform::noSpaceError() || error == platform::quotaError();
}

} // namespace

MyThread::MyThread() = default;

MyThread::~MyThread() = default;

void MyThread::setReceiver(QObject* target)
{
    receiver = target;
}

void MyThread::setPathLists(QList<QByteArray> destinations, QList<QByteArray> sources)
{
    destinationPaths = std::move(destinations);
    sourcePaths = std::move(sources);
}

void MyThread::setPrompter(Prompter* prompter)
{
    m_prompter = prompter;
}

void MyThread::pause()
{
    QMutexLocker lock(&pauseMutex);
    paused.store(true, std::memory_order_release);
}

void MyThread::resume()
{
    QMutexLocker lock(&pauseMutex);
    paused.store(false, std::memory_order_release);
    resumeCondition.wakeAll();
}

void MyThread::terminate()
{
    {
        QMutexLocker lock(&pauseMutex);
        m_stop.store(true, std::memory_order_release);
        resumeCondition.wakeAll();
    }
    // A worker waiting for a message box must not keep the stop waiting.
    if (m_prompter)
        m_prompter->cancelPending();
    quit();
    if (QThread::currentThread() != this)
        wait();
}

bool MyThread::pausePoint()
{
    if (m_stop.load(std::memory_order_acquire))
        return false;
    if (paused.load(std::memory_order_acquire)) {
        QMutexLocker lock(&pauseMutex);
        while (paused.load(std::memory_order_acquire) && !m_stop.load(std::memory_order_acquire))
            resumeCondition.wait(&pauseMutex);
    }
    return !m_stop.load(std::memory_order_acquire);
}

void MyThread::post(TransactionStartEvent* event)
{
    if (receiver)
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

void MyThread::postFinal(bool closeOnFinal)
{
    auto* event = new TransactionStartEvent;
    event->isFinal = true;
    event->hasTime = !closeOnFinal;
    event->closeOnFinal = closeOnFinal;
    event->timeText = kFinalTimeText;
    post(event);
}

void MyThread::tell(const QString& message, const QString& informativeText)
{
    if (m_prompter)
        m_prompter->tell(PromptIcon::Critical, message, informativeText, QStringLiteral("XR 4"));
}

void MyThread::run()
{
    bytesSinceStep = 0;
    stepsSinceEstimate = 0;
    estimateStart = now();
    // Room for the header in front of the first block, so that a small file is written
    // with one call.
    m_buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(kBlockSize + kHeaderSize));
    m_knownFree.reset();
    m_writtenSinceFreeQuery = 0;

    if (isFileTask(taskKind)) {
        estimateStart = now();
        stepsPosted = 0;
        const Outcome outcome = runJob(taskKind == EncryptFile);
        if (outcome != Outcome::Stopped)
            jobResult = outcome == Outcome::Completed ? 0 : 1;
        if (outcome == Outcome::Failed && !stopRequested())
            postFinal(true);
    } else if (isFolderTask(taskKind)) {
        estimateStart = now();
        stepsPosted = 0;
        const qsizetype count = std::min(destinationPaths.size(), sourcePaths.size());
        for (qsizetype k = 0; k < count && !stopRequested(); ++k) {
            outputPath = destinationPaths.at(k);
            inputPath = sourcePaths.at(k);
            auto* announcement = new TransactionStartEvent;
            announcement->isFileName = true;
            announcement->fileName = text(outputPath);
            post(announcement);
            const Outcome outcome = runJob(taskKind == EncryptFolder);
            if (outcome != Outcome::Stopped)
                jobResult = outcome == Outcome::Completed ? 0 : 1;
        }
        if (!stopRequested()) {
            while (stepsPosted < 100) {
                post(new TransactionStartEvent);
                ++stepsPosted;
            }
            done = true;
            postFinal(false);
        }
    }
    m_buffer.reset();
    if (stopRequested())
        return;
    exec();
}

int MyThread::encryptFile()
{
    return runJob(true) == Outcome::Completed ? 0 : 1;
}

int MyThread::decryptFile()
{
    return runJob(false) == Outcome::Completed ? 0 : 1;
}

void MyThread::closeFiles()
{
    (void)outputFile.close();
    (void)inputFile.close();
}

// Puts the input back under its own name, then tells the user. When the rename fails
// the user also learns where the file now is.
void MyThread::restoreInput(const QString& message)
{
    const int error = platform::renameNoReplace(inputPath, outputPath);
    if (error != 0) {
        writeErrorLog(logEntry("File: ", inputPath, "Unable to rename file.", error));
        if (isFolderTask(taskKind))
            m_unrestored.append(inputPath);
    } else if (isFileTask(taskKind)) {
        TaskJournal::instance().finish(inputPath);
    }
    if (!message.isEmpty()) {
        tell(message,
             error == 0 ? QString()
                        : QStringLiteral("The file could not be given its name back. It is kept as: ")
                     + text(inputPath));
    }
}

// A failure once the output exists: the partial output goes, the input comes back.
MyThread::Outcome MyThread::failAfterOutput(const QByteArray& logSentence, int error, const QString& message)
{
    writeErrorLog(error != 0 ? logEntry("File: ", outputPath, logSentence.constData(), error)
                             : logEntry("File: ", outputPath, logSentence.constData()));
    closeFiles();
    const int removeError = platform::removeFile(outputPath);
    if (removeError != 0 && removeError != platform::notFoundError())
        writeErrorLog(logEntry("File: ", outputPath, "Unable to remove partly written file.", removeError));
    restoreInput(message);
    return Outcome::Failed;
}

MyThread::Outcome MyThread::runJob(bool encrypt)
{
    const bool fileTask = isFileTask(taskKind);

    // 1. The input, under its temporary name.
    if (const int error = inputFile.open(inputPath, platform::File::Mode::Read); error != 0) {
        writeErrorLog(logEntry("File: ", inputPath, encrypt ? "Unable to open file." : "Unable to open file for reading.",
                               error));
        restoreInput(QStringLiteral("Unable to open file: ") + text(inputPath));
        return Outcome::Failed;
    }
    const platform::FileStatus input = inputFile.statusAtOpen();
    // Only a file of several blocks gains from read-ahead; small files save the call.
    if (input.size > static_cast<quint64>(kBlockSize))
        inputFile.adviseSequential();
    // Other hard links to the file keep its old content: the result is a new file.
    if (input.linkCount > 1) {
        writeErrorLog(logEntry("File: ", outputPath,
                               "The file has other hard links; they keep the old content, only this name gets the result."));
    }

    // 2. The plain size, taken once. A file shorter than the header wraps around here
    // and fails the free-space test below; it never reaches the transform.
    const quint64 fileBytes = input.size;
    const quint64 plainSize = encrypt ? fileBytes : fileBytes - static_cast<quint64>(kHeaderSize);

    // 3. Free space this user can write on the volume.
    const auto available = availableSpaceFor(plainSize, fileTask);
    if (available && *available < plainSize) {
        writeErrorLog(logEntry("File: ", outputPath, "Out of disk space."));
        closeFiles();
        restoreInput(QStringLiteral("Out of disk space. Cannot perform operation on ") + text(inputPath));
        return Outcome::Failed;
    }

    // 4. The header of a file to decrypt.
    if (!encrypt) {
        char header[kHeaderSize] = {};
        const qint64 got = inputFile.read(header, kHeaderSize);
        if (got < 0) {
            const int error = inputFile.lastError();
            writeErrorLog(logEntry("File: ", inputPath, "Unable to read file.", error));
            closeFiles();
            restoreInput(QStringLiteral("Unable to read file: ") + text(inputPath));
            return Outcome::Failed;
        }
        HeaderCheck check = checkHeader(header, got);
        // Without a complete header there is no payload to decrypt.
        if (check == HeaderCheck::Accepted && got < kHeaderSize)
            check = HeaderCheck::NotEncrypted;
        if (check != HeaderCheck::Accepted) {
            closeFiles();
            restoreInput(QStringLiteral("Cannot decrypt as the file ") + text(outputPath)
                         + (check == HeaderCheck::NotEncrypted ? QStringLiteral(" is not encrypted.")
                                                               : QStringLiteral(" is encrypted with unrecognized version.")));
            return Outcome::Failed;
        }
    }

    // 5. The output under the selected name; never replaces anything that is there.
    if (const int error = outputFile.open(outputPath, platform::File::Mode::CreateNew); error != 0) {
        writeErrorLog(logEntry("File: ", outputPath, encrypt ? "Unable to open file." : "Unable to open file for writing.",
                               error));
        closeFiles();
        restoreInput(QStringLiteral("Unable to open file: ") + text(outputPath));
        return Outcome::Failed;
    }

    if (fileTask) {
        platform::FileStatus output;
        if (outputFile.status(output) == 0)
            TaskJournal::instance().recordOutput(inputPath, output.inode);
    }

    // The messages are put together only when a write fails: a folder of many small
    // files would otherwise pay for two display paths per file.
    const auto writeFailure = [this](int error) {
        return isOutOfSpace(error) ? QStringLiteral("Out of disk space. Cannot perform operation on ") + text(inputPath)
                                   : QStringLiteral("Unable to write file: ") + text(outputPath);
    };

    // 6 to 8. The payload, exactly plainSize bytes.
    const quint64 stepSize = (fileTask ? plainSize : totalSize) / 100;
    TransformState state = TransformState::start(numericKey, plainSize);
    int error = 0;
    bool sizeChanged = false;
    // The header of an encrypted file goes out with the first block of the payload.
    const qint64 prefixSize = encrypt ? static_cast<qint64>(kHeaderSize) : 0;
    const Outcome payload = transformPayload(plainSize, stepSize, state, prefixSize, error, sizeChanged);
    if (payload == Outcome::Stopped) {
        closeFiles();
        return Outcome::Stopped;
    }
    if (payload == Outcome::Failed) {
        if (sizeChanged) {
            return failAfterOutput("The file changed size while it was being read.", 0,
                                   QStringLiteral("The file ") + text(inputPath)
                                       + QStringLiteral(" changed while it was being read. Cannot perform operation on it."));
        }
        if (error < 0) {
            return failAfterOutput("Unable to read file.", -error, QStringLiteral("Unable to read file: ") + text(inputPath));
        }
        return failAfterOutput("Unable to write file.", error, writeFailure(error));
    }
    m_writtenSinceFreeQuery += plainSize;

    // The result keeps the permission bits of its input, now that it is complete.
    (void)outputFile.setMode(input.mode);
    // A file task removes its input next: the result must be on stable storage first.
    if (fileTask) {
        if (const int syncError = outputFile.sync(); syncError != 0)
            return failAfterOutput("Unable to write file.", syncError, writeFailure(syncError));
    }
    if (const int closeError = outputFile.close(); closeError != 0)
        return failAfterOutput("Unable to write file.", closeError, writeFailure(closeError));
    (void)inputFile.close();
    if (fileTask) {
        (void)platform::syncDirectory(containingFolder(outputPath));
        TaskJournal::instance().markResultDurable(inputPath, backup);
    }

    // 9. A file task always shows exactly 100 steps.
    if (fileTask) {
        while (stepsPosted < 100) {
            post(new TransactionStartEvent);
            ++stepsPosted;
        }
    }

    // 11. The temporary file goes, unless it is the backup of an encryption.
    if (taskKind == EncryptFile && !backup) {
        if (const int removeError = platform::removeFile(inputPath); removeError != 0)
            writeErrorLog(logEntry("File: ", inputPath, "Unable to remove temporary file.", removeError));
    } else if (taskKind == DecryptFile) {
        if (const int removeError = platform::removeFile(inputPath); removeError != 0)
            writeErrorLog(logEntry("File: ", inputPath, "Unable to remove temporary file while decrypting.", removeError));
    }

    // 12. A file task ends here.
    if (fileTask) {
        TaskJournal::instance().finish(inputPath);
        done = true;
        postFinal(false);
    }
    return Outcome::Completed;
}

// Reads, transforms and writes exactly plainSize bytes in large blocks, posting the
// same progress steps as a byte-at-a-time loop and honouring a pause at least every
// kPauseInterval bytes. The first prefixSize bytes of the buffer (the header, when
// encrypting) are written in front of the first block. error: a write error number, or
// minus a read error number.
MyThread::Outcome MyThread::transformPayload(quint64 plainSize, quint64 stepSize, TransformState& state,
                                             qint64 prefixSize, int& error, bool& sizeChanged)
{
    if (plainSize > static_cast<quint64>(kPipelineThreshold))
        return transformPayloadPipelined(plainSize, stepSize, state, prefixSize, error, sizeChanged);

    unsigned char* buffer = m_buffer.get();
    char* bytes = reinterpret_cast<char*>(buffer);
    if (prefixSize > 0)
        std::memcpy(bytes, kFileHeader.data(), static_cast<std::size_t>(prefixSize));
    qint64 pending = prefixSize; // header bytes still to go out in front of the block
    quint64 remaining = plainSize;
    while (remaining > 0) {
        const qint64 wanted = static_cast<qint64>(std::min<quint64>(remaining, static_cast<quint64>(kBlockSize)));
        if (const Outcome read = readBlock(bytes + pending, wanted, error, sizeChanged); read != Outcome::Completed)
            return read;
        if (!transformPaced(state, buffer + pending, wanted, stepSize))
            return Outcome::Stopped;
        if (const int writeError = outputFile.writeAll(bytes, pending + wanted); writeError != 0) {
            error = writeError;
            return Outcome::Failed;
        }
        pending = 0;
        remaining -= static_cast<quint64>(wanted);
    }
    // An empty file still gets its header.
    if (pending > 0) {
        if (const int writeError = outputFile.writeAll(bytes, pending); writeError != 0) {
            error = writeError;
            return Outcome::Failed;
        }
    }
    return inputEndsHere(error, sizeChanged);
}

// The same bytes, steps and pauses as transformPayload, with the writing on a thread of
// its own: while one block is copied into the page cache (and from there towards the
// disk), the next one is read and transformed.
MyThread::Outcome MyThread::transformPayloadPipelined(quint64 plainSize, quint64 stepSize, TransformState& state,
                                                      qint64 prefixSize, int& error, bool& sizeChanged)
{
    // Leaving this function any way other than through finish() drops what was not
    // written yet and waits for the writer, so no byte is written after a stop.
    BlockWriter writer(outputFile, static_cast<std::size_t>(kBlockSize + kHeaderSize), kPipelineBuffers);
    qint64 pending = prefixSize;
    quint64 remaining = plainSize;
    while (remaining > 0) {
        unsigned char* buffer = writer.nextBuffer();
        if (buffer == nullptr) {
            error = writer.finish();
            return Outcome::Failed;
        }
        char* bytes = reinterpret_cast<char*>(buffer);
        if (pending > 0)
            std::memcpy(bytes, kFileHeader.data(), static_cast<std::size_t>(pending));
        const qint64 wanted = static_cast<qint64>(std::min<quint64>(remaining, static_cast<quint64>(kBlockSize)));
        if (const Outcome read = readBlock(bytes + pending, wanted, error, sizeChanged); read != Outcome::Completed)
            return read;
        if (!transformPaced(state, buffer + pending, wanted, stepSize))
            return Outcome::Stopped;
        writer.submit(buffer, pending + wanted);
        pending = 0;
        remaining -= static_cast<quint64>(wanted);
    }
    if (const int writeError = writer.finish(); writeError != 0) {
        error = writeError;
        return Outcome::Failed;
    }
    return inputEndsHere(error, sizeChanged);
}

// Exactly wanted bytes of the input; fewer means the file shrank since its size was taken.
MyThread::Outcome MyThread::readBlock(char* into, qint64 wanted, int& error, bool& sizeChanged)
{
    const qint64 got = inputFile.read(into, wanted);
    if (got < 0) {
        error = -inputFile.lastError();
        return Outcome::Failed;
    }
    if (got < wanted) {
        sizeChanged = true;
        return Outcome::Failed;
    }
    return Outcome::Completed;
}

// Transforms one block in pieces that end at every progress step and at least every
// kPauseInterval bytes; false when the task was stopped at one of those points.
bool MyThread::transformPaced(TransformState& state, unsigned char* payload, qint64 size, quint64 stepSize)
{
    qint64 offset = 0;
    while (offset < size) {
        const quint64 untilStep = stepSize + 1 - bytesSinceStep;
        const qint64 piece = static_cast<qint64>(
            std::min<quint64>({ static_cast<quint64>(size - offset), static_cast<quint64>(kPauseInterval), untilStep }));
        transformBlock(state, payload + offset, static_cast<std::size_t>(piece));
        offset += piece;
        bytesSinceStep += static_cast<quint64>(piece);
        if (bytesSinceStep > stepSize)
            progressStep();
        if (!pausePoint())
            return false;
    }
    return true;
}

// A file that grew since its size was taken is not what the size promised.
MyThread::Outcome MyThread::inputEndsHere(int& error, bool& sizeChanged)
{
    char extra = 0;
    const qint64 more = inputFile.read(&extra, 1);
    if (more < 0) {
        error = -inputFile.lastError();
        return Outcome::Failed;
    }
    if (more > 0) {
        sizeChanged = true;
        return Outcome::Failed;
    }
    return Outcome::Completed;
}

// Free space for a job of plainSize bytes. A folder task asks the file system again only
// when the job could come near what was free at the last answer less what the task has
// written since; a job that fits well within it passes the test that the query would pass.
std::optional<quint64> MyThread::availableSpaceFor(quint64 plainSize, bool fileTask)
{
    if (!fileTask && m_knownFree) {
        const quint64 left = *m_knownFree > m_writtenSinceFreeQuery ? *m_knownFree - m_writtenSinceFreeQuery : 0;
        if (plainSize <= left / 2)
            return left;
    }
    const auto available = platform::availableBytes(inputPath);
    m_knownFree = available;
    m_writtenSinceFreeQuery = 0;
    return available;
}

void MyThread::progressStep()
{
    bytesSinceStep = 0;
    ++stepsPosted;
    ++stepsSinceEstimate;
    auto* event = new TransactionStartEvent;
    if (stepsSinceEstimate == 2) {
        estimateEnd = now();
        const qint32 elapsed = elapsedMilliseconds(estimateEnd, estimateStart);
        const double estimate = static_cast<double>(100 - stepsPosted) * static_cast<double>(elapsed) / 2.0;
        event->hasTime = true;
        event->timeText = remainingTimeText(static_cast<qint32>(std::clamp(estimate, -2147483648.0, 2147483647.0)));
        stepsSinceEstimate = 0;
        estimateStart = now();
    }
    post(event);
}
