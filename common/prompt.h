#pragma once

// The one channel through which the engine asks the user something or tells the user
// about a failure. The task dialog answers it with message boxes, the command-line
// companion on the terminal, tests with prepared answers.

#include <QString>

enum class PromptIcon { Information, Warning, Critical, Question };
enum class PromptButtons { Ok, YesNo };
enum class PromptAnswer { Ok, Yes, No };

struct PromptRequest
{
    PromptIcon icon = PromptIcon::Critical;
    PromptButtons buttons = PromptButtons::Ok;
    QString text;
    QString informativeText;
    // Empty: the toolkit's default title. The worker's boxes say "XR 4".
    QString title;
};

class Prompter
{
public:
    virtual ~Prompter() = default;
    // Blocks until the user has answered.
    [[nodiscard]] virtual PromptAnswer ask(const PromptRequest& request) = 0;
    // Called from another thread when the asking thread must not wait any longer (the
    // task is being stopped): a pending ask returns as if dismissed.
    virtual void cancelPending() {}

    // Shorthand for a box with one OK button.
    void tell(PromptIcon icon, const QString& text, const QString& informativeText = QString(),
              const QString& title = QString())
    {
        (void)ask(PromptRequest { icon, PromptButtons::Ok, text, informativeText, title });
    }
};
