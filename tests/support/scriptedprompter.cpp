/*
 * Every member locks the same mutex, so a worker thread can ask questions while the test thread
 * queues answers or reads the requests; answers are used in the order they were queued.
 */
#include "tests/support/scriptedprompter.h"

#include <QStringList>

void ScriptedPrompter::setNextAnswer(PromptAnswer answer)
{
    QMutexLocker lock(&m_mutex);
    m_answers.append(answer);
}

PromptAnswer ScriptedPrompter::ask(const PromptRequest& request)
{
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    // When nothing is queued, a Yes/No question gets No and any other prompt gets Ok.
    return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
}

QList<PromptRequest> ScriptedPrompter::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

QStringList ScriptedPrompter::texts() const
{
    QMutexLocker lock(&m_mutex);
    QStringList all;
    for (const PromptRequest& request : m_requests)
        all.append(request.text);
    return all;
}
