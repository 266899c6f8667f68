#pragma once

#include "common/prompt.h"

#include <QMutex>

// Answers the engine on the terminal: messages go to standard error, questions are
// asked as y/N when standard input is a terminal and otherwise answered by --replace.
// Safe to use from the worker thread.
class CliPrompter final : public Prompter
{
public:
    explicit CliPrompter(bool replaceAnswer);

    [[nodiscard]] PromptAnswer ask(const PromptRequest& request) override;

    // Writes a line to standard error, clearing a progress line first.
    void say(const QString& line);
    // Redraws the progress line (only on a terminal).
    void showProgress(const QString& line);
    void clearProgress();

private:
    void clearProgressLocked();

    bool m_replaceAnswer;
    bool m_progressOnTerminal;
    bool m_progressShown = false;
    QMutex m_mutex;
};
