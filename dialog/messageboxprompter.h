#pragma once

#include "common/prompt.h"

#include <QList>
#include <functional>

// Shows each request of the engine as a modal QMessageBox without a parent and with a
// title bar that has no buttons. Tests switch the boxes off: every request is then
// recorded and answered at once (prepared answers first, else a dismissal), so that a
// test never blocks on a window and can check the exact texts.
class MessageBoxPrompter final : public Prompter
{
public:
    [[nodiscard]] PromptAnswer ask(const PromptRequest& request) override;

    // The test seam. Any of these switches the boxes off for the rest of the process.
    static void setNextAnswer(PromptAnswer answer);
    // Called for each request instead of the prepared answers, on the GUI thread.
    static void setResponder(std::function<PromptAnswer(const PromptRequest&)> responder);
    static void startRecording();
    static QList<PromptRequest> requests();
    static QStringList texts();
    static void clearRecord();
};
