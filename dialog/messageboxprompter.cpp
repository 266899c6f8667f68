/*
 * Turns each prompt request into a modal message box, or, once any test call has switched
 * recording on, records the request and answers it from shared state without showing anything. All
 * that state lives in one process-wide Seam guarded by its mutex: the static test calls fill it
 * and ask reads it. A box closed without a choice, like an empty answer queue, gives the dismissal
 * for the request's buttons.
 */
#include "dialog/messageboxprompter.h"

#include <QMessageBox>
#include <QMutex>

namespace {

// Shared by every prompter and by the static test calls; nothing here ever sets recording back to
// false, not even clearRecord.
struct Seam
{
    QMutex mutex;
    bool recording = false;
    QList<PromptAnswer> answers;
    QList<PromptRequest> requests;
    std::function<PromptAnswer(const PromptRequest&)> responder;
};

Seam& seam()
{
    static Seam instance;
    return instance;
}

// No for a Yes/No request, Ok for any other, so a dismissed question never counts as consent.
PromptAnswer dismissal(const PromptRequest& request)
{
    return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
}

// Critical and any value not listed fall through to the Critical icon.
QMessageBox::Icon boxIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Question:
        return QMessageBox::Question;
    case PromptIcon::Critical:
        break;
    }
    return QMessageBox::Critical;
}

} // namespace

PromptAnswer MessageBoxPrompter::ask(const PromptRequest& request)
{
    Seam& s = seam();
    {
        QMutexLocker lock(&s.mutex);
        // Prepared answers are used first in, first out: after setNextAnswer(Yes) and
        // setNextAnswer(No), the first ask gets Yes, the second No, and the third the dismissal.
        if (s.recording) {
            s.requests.append(request);
            if (!s.responder) {
                if (s.answers.isEmpty())
                    return dismissal(request);
                return s.answers.takeFirst();
            }
        }
    }
    // The responder is called after the lock is released, so it may itself call requests() or
    // setNextAnswer() without blocking on the mutex it would otherwise hold.
    if (s.recording)
        return s.responder(request);

    const QMessageBox::StandardButtons buttons
        = request.buttons == PromptButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    QMessageBox box(boxIcon(request.icon), request.title, request.text, buttons, nullptr,
                    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (!request.informativeText.isEmpty())
        box.setInformativeText(request.informativeText);
    // Any result other than Yes or No, such as Ok or closing the box with Escape, maps to the
    // dismissal.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return PromptAnswer::Yes;
    case QMessageBox::No:
        return PromptAnswer::No;
    default:
        return dismissal(request);
    }
}

void MessageBoxPrompter::setNextAnswer(PromptAnswer answer)
{
    QMutexLocker lock(&seam().mutex);
    seam().recording = true;
    seam().answers.append(answer);
}

void MessageBoxPrompter::setResponder(std::function<PromptAnswer(const PromptRequest&)> responder)
{
    QMutexLocker lock(&seam().mutex);
    seam().recording = true;
    seam().responder = std::move(responder);
}

void MessageBoxPrompter::startRecording()
{
    QMutexLocker lock(&seam().mutex);
    seam().recording = true;
}

QList<PromptRequest> MessageBoxPrompter::requests()
{
    QMutexLocker lock(&seam().mutex);
    return seam().requests;
}

// Text and informative text are joined by a newline: "A" with "B" gives "A\nB", and "A" with an
// empty informative text gives just "A".
QStringList MessageBoxPrompter::texts()
{
    QStringList result;
    for (const PromptRequest& request : requests())
        result.append(request.informativeText.isEmpty()
                          ? request.text
                          : request.text + QLatin1Char('\n') + request.informativeText);
    return result;
}

// Recording stays switched on; only the record, the prepared answers and the responder go.
void MessageBoxPrompter::clearRecord()
{
    QMutexLocker lock(&seam().mutex);
    seam().requests.clear();
    seam().answers.clear();
    seam().responder = nullptr;
}
