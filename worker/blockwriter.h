#pragma once

// Writes the blocks of one output file on a thread of its own, so that the next block is
// read and transformed while the last one is copied into the page cache. A second thread
// flushes what was written to stable storage every kFlushInterval bytes, so that the disk
// works during the job instead of only at its final sync, and dirty pages never pile up.
// Blocks are written in the order submitted.

#include "platform/platform.h"

#include <QtGlobal>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BlockWriter
{
public:
    // bufferCount buffers of bufferBytes each; the writer owns them for its lifetime.
    BlockWriter(platform::File& output, std::size_t bufferBytes, int bufferCount);
    // Drops whatever was not written yet and waits for the threads.
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // A free buffer to fill, waiting for one when all are queued; nullptr once a write
    // has failed (finish() then tells the error).
    [[nodiscard]] unsigned char* nextBuffer();
    // Queues the first size bytes of a buffer from nextBuffer().
    void submit(unsigned char* buffer, qint64 size);
    // Waits until every queued block is written and the flush under way is done; the
    // first write or flush error, or 0. The caller still syncs the file at the end.
    [[nodiscard]] int finish();

    static constexpr quint64 kFlushInterval = quint64(64) << 20;

private:
    struct Block
    {
        unsigned char* data;
        qint64 size;
    };

    void write();
    void flush();
    void stopThreads(bool discard);

    platform::File& m_output;
    std::vector<std::unique_ptr<unsigned char[]>> m_storage;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<unsigned char*> m_free;
    std::deque<Block> m_queued;
    bool m_writing = false; // a block is being written outside the lock
    bool m_closing = false;
    bool m_discard = false;
    bool m_threaded = true; // false: submit() writes on the caller's thread
    int m_error = 0;
    quint64 m_written = 0;
    quint64 m_flushed = 0; // m_written when the last flush started
    std::thread m_writer;
    std::thread m_flusher;
};
