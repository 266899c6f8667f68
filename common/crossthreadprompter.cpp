/*
 * Lets a thread ask through a prompter bound to another thread. A call from the context's own
 * thread goes straight to the target. Any other call posts a queued lambda to the context's thread
 * and waits on a condition variable until the lambda stores the answer or cancelPending() is
 * called. A cancelled, failed or ownerless ask returns the dismissed answer: No for Yes/No
 * questions and Ok otherwise.
 */
#include "common/crossthreadprompter.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

struct CrossThreadPrompter::Pending
{
    bool answered = false;
    PromptAnswer answer = PromptAnswer::Ok;
};

namespace {
PromptAnswer dismissedAnswer(const PromptRequest& request)
{
    return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
}
} // namespace

CrossThreadPrompter::CrossThreadPrompter(Prompter& target, QObject* context)
    : m_target(target)
    , m_context(context)
{
}

PromptAnswer CrossThreadPrompter::ask(const PromptRequest& request)
{
    // Asking on the context's own thread directly avoids waiting for an event loop that is blocked
    // by this very wait.
    if (m_context && m_context->thread() == QThread::currentThread())
        return m_target.ask(request);

    // Shared ownership keeps the answer slot alive for the lambda even when the asker has already
    // returned after a cancel.
    auto pending = std::make_shared<Pending>();
    {
        QMutexLocker lock(&m_mutex);
        // A null context means its object was destroyed, so no thread is left to ask.
        if (m_cancelled || !m_context)
            return dismissedAnswer(request);
    }
    const bool queued = QMetaObject::invokeMethod(
        m_context.data(),
        [this, pending, request] {
            {
                QMutexLocker lock(&m_mutex);
                // The lambda checks again because cancelPending may have been called while it
                // waited in the queue.
                if (m_cancelled)
                    return;
            }
            const PromptAnswer answer = m_target.ask(request);
            QMutexLocker lock(&m_mutex);
            pending->answer = answer;
            pending->answered = true;
            m_changed.wakeAll();
        },
        Qt::QueuedConnection);
    // A failure to post means the lambda will never run, so waiting would never end.
    if (!queued)
        return dismissedAnswer(request);

    QMutexLocker lock(&m_mutex);
    // The loop also guards against spurious wakeups.
    while (!pending->answered && !m_cancelled)
        m_changed.wait(&m_mutex);
    // An answer that came in before the cancel is still returned.
    return pending->answered ? pending->answer : dismissedAnswer(request);
}

void CrossThreadPrompter::cancelPending()
{
    QMutexLocker lock(&m_mutex);
    m_cancelled = true;
    m_changed.wakeAll();
}
