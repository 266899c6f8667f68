#pragma once

#include "common/prompt.h"

#include <QList>
#include <QMutex>

// A prompter for tests: answers with prepared answers (No, or OK, when none is left)
// and keeps every request so that tests can check the exact texts.
class ScriptedPrompter final : public Prompter
{
public:
    void setNextAnswer(PromptAnswer answer);
    [[nodiscard]] PromptAnswer ask(const PromptRequest& request) override;

    QList<PromptRequest> requests() const;
    QStringList texts() const;

private:
    mutable QMutex m_mutex;
    QList<PromptAnswer> m_answers;
    QList<PromptRequest> m_requests;
};
