#pragma once

#include "common/prompt.h"

#include <QMutex>
#include <QPointer>
#include <QWaitCondition>

#include <memory>

class QObject;

// Lets the worker thread ask through a prompter that must run on another thread (the
// GUI thread, where windows live). The asking thread waits until the answer comes or
// until cancelPending(): once cancelled, every further ask returns at once as if
// dismissed, so that a thread being stopped never waits for a box.
class CrossThreadPrompter final : public Prompter
{
public:
    // context lives on the thread that must run target.ask().
    CrossThreadPrompter(Prompter& target, QObject* context);

    [[nodiscard]] PromptAnswer ask(const PromptRequest& request) override;
    void cancelPending() override;

private:
    struct Pending;
    Prompter& m_target;
    QPointer<QObject> m_context;
    QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_cancelled = false;
};
