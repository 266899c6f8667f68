/*
 * Writes every message, question and progress line to standard error under one mutex, so text from
 * the worker thread and from the main thread never interleaves. The progress line is redrawn in
 * place without a newline and is erased before any other output. Questions read a y/N answer from
 * a terminal, or take the --replace answer when there is no terminal.
 */
#include "cli/cliprompter.h"

#include "platform/platform.h"

#include <cstdio>

namespace {
void writeError(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    // Flushed at once because the progress line ends without a newline and would otherwise stay
    // buffered.
    std::fflush(stderr);
}
} // namespace

CliPrompter::CliPrompter(bool replaceAnswer)
    : m_replaceAnswer(replaceAnswer)
    , m_progressOnTerminal(platform::standardErrorIsTerminal())
{
}

void CliPrompter::clearProgressLocked()
{
    if (m_progressShown) {
        // The carriage return goes back to the start of the line, and the ANSI erase-in-line
        // sequence clears the old progress text.
        writeError(QStringLiteral("\r\x1b[K"));
        m_progressShown = false;
    }
}

void CliPrompter::say(const QString& line)
{
    QMutexLocker lock(&m_mutex);
    clearProgressLocked();
    writeError(line + QLatin1Char('\n'));
}

void CliPrompter::showProgress(const QString& line)
{
    // Read without the lock because it is fixed when the prompter is constructed.
    if (!m_progressOnTerminal)
        return;
    QMutexLocker lock(&m_mutex);
    writeError(QStringLiteral("\r\x1b[K") + line);
    m_progressShown = true;
}

void CliPrompter::clearProgress()
{
    QMutexLocker lock(&m_mutex);
    clearProgressLocked();
}

PromptAnswer CliPrompter::ask(const PromptRequest& request)
{
    QMutexLocker lock(&m_mutex);
    clearProgressLocked();
    QString message = request.text;
    if (!request.informativeText.isEmpty())
        message += QLatin1Char('\n') + request.informativeText;
    // An OK-only request is a notice: it is printed and answered Ok without reading input.
    if (request.buttons == PromptButtons::Ok) {
        writeError(message + QLatin1Char('\n'));
        return PromptAnswer::Ok;
    }
    // With no terminal the answer comes from --replace, and the chosen answer is printed after the
    // question so the log shows what was decided.
    if (!platform::standardInputIsTerminal()) {
        const PromptAnswer answer = m_replaceAnswer ? PromptAnswer::Yes : PromptAnswer::No;
        writeError(message + (answer == PromptAnswer::Yes ? QStringLiteral(" Yes (--replace)\n")
                                                          : QStringLiteral(" No (no terminal to ask; --replace says Yes)\n")));
        return answer;
    }
    writeError(message + QStringLiteral(" [y/N] "));
    QByteArray line;
    // The mutex stays held while the answer is read, so progress from another thread waits instead
    // of overwriting the question. End of input or an interrupt counts as No.
    if (platform::readInputLine(line, true) != platform::LineRead::Line) {
        writeError(QStringLiteral("\n"));
        return PromptAnswer::No;
    }
    line = line.trimmed().toLower();
    // Case and spaces are ignored, so "Y" and " yes " mean Yes; anything else, including an empty
    // line, takes the default No.
    return (line == "y" || line == "yes") ? PromptAnswer::Yes : PromptAnswer::No;
}
