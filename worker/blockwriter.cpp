/*
 * Runs the header's writer and flusher threads around one mutex and one condition variable. The
 * caller takes a free buffer with nextBuffer, fills it and passes it to submit. The writer thread
 * writes it from m_queued to the file and returns it to m_free. The flusher syncs whenever
 * m_written has grown kFlushInterval past m_flushed. Every change is followed by notify_all on
 * m_changed, since each waiter checks its own predicate. The first error is kept in m_error, ends
 * both threads, makes nextBuffer return nullptr, and is returned by finish.
 */
#include "worker/blockwriter.h"

#include <system_error>

BlockWriter::BlockWriter(platform::File& output, std::size_t bufferBytes, int bufferCount)
    : m_output(output)
{
    for (int k = 0; k < bufferCount; ++k) {
        // Buffers are not zeroed, since only bytes the caller filled are ever submitted. m_storage
        // owns them and m_free holds plain pointers to them.
        m_storage.push_back(std::make_unique_for_overwrite<unsigned char[]>(bufferBytes));
        m_free.push_back(m_storage.back().get());
    }
    // A system that cannot start another thread gets the blocks written in order by the
    // caller instead: slower, never a crash in the middle of a task.
    try {
        m_writer = std::thread([this] { write(); });
        m_flusher = std::thread([this] { flush(); });
    } catch (const std::system_error&) {
        // If the second thread fails to start, the first is already running. It is joined before
        // the writer switches to writing on the caller's thread.
        stopThreads(true);
        m_threaded = false;
    }
}

BlockWriter::~BlockWriter()
{
    stopThreads(true);
}

void BlockWriter::stopThreads(bool discard)
{
    {
        std::lock_guard lock(m_mutex);
        // A later call with false never clears an earlier discard.
        m_discard = m_discard || discard;
        m_closing = true;
    }
    m_changed.notify_all();
    // These checks let stopThreads run twice, from finish and then the destructor, and after a
    // failed start.
    if (m_writer.joinable())
        m_writer.join();
    if (m_flusher.joinable())
        m_flusher.join();
}

unsigned char* BlockWriter::nextBuffer()
{
    std::unique_lock lock(m_mutex);
    // The caller blocks while every buffer is queued or being written, so memory stays at
    // bufferCount buffers.
    m_changed.wait(lock, [this] { return m_error != 0 || !m_free.empty(); });
    if (m_error != 0)
        return nullptr;
    unsigned char* buffer = m_free.front();
    m_free.pop_front();
    return buffer;
}

void BlockWriter::submit(unsigned char* buffer, qint64 size)
{
    // Without threads, the block is written at once and its buffer freed; only the first error is
    // kept.
    if (!m_threaded) {
        const int error = m_output.writeAll(reinterpret_cast<const char*>(buffer), size);
        std::lock_guard lock(m_mutex);
        m_free.push_back(buffer);
        if (error != 0 && m_error == 0)
            m_error = error;
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queued.push_back(Block { buffer, size });
    }
    m_changed.notify_all();
}

int BlockWriter::finish()
{
    {
        std::unique_lock lock(m_mutex);
        // Waits for an empty queue with no block in flight, or for an error. Closing without
        // discard then ends the writer, and joining the flusher waits out any sync under way.
        m_changed.wait(lock, [this] { return m_error != 0 || (m_queued.empty() && !m_writing); });
    }
    stopThreads(false);
    return m_error;
}

void BlockWriter::write()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || m_error != 0 || !m_queued.empty(); });
        // On closing without discard, blocks still queued are written before the thread returns. A
        // discard drops them.
        if (m_discard || m_error != 0 || m_queued.empty())
            return;
        const Block block = m_queued.front();
        m_queued.pop_front();
        m_writing = true;
        // The lock is released during the write so the caller can fill and submit other buffers
        // meanwhile.
        lock.unlock();

        const int error = m_output.writeAll(reinterpret_cast<const char*>(block.data), block.size);

        lock.lock();
        m_writing = false;
        m_free.push_back(block.data);
        if (error == 0)
            m_written += static_cast<quint64>(block.size);
        else if (m_error == 0)
            m_error = error;
        m_changed.notify_all();
    }
}

// A flush that fails is the job's failure: the error it reports is not reported again by
// a later sync of the same file.
void BlockWriter::flush()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(
            lock, [this] { return m_closing || m_error != 0 || m_written - m_flushed >= kFlushInterval; });
        // Closing ends the flusher without a last sync; the caller's final sync covers the rest.
        if (m_closing || m_error != 0)
            return;
        m_flushed = m_written;
        lock.unlock();

        const int error = m_output.syncData();

        lock.lock();
        if (error != 0 && m_error == 0)
            m_error = error;
        // Wakes finish and nextBuffer so that an error from the sync ends their waits.
        m_changed.notify_all();
    }
}
