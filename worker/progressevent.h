#pragma once

#include <QEvent>
#include <QString>

// The one event the worker posts to the task dialog: a progress step, a step with a
// time estimate, a file announcement, or the final event of a task.
class TransactionStartEvent : public QEvent
{
public:
    static constexpr QEvent::Type EventType = QEvent::User; // 1000

    TransactionStartEvent()
        : QEvent(EventType)
    {
    }
    ~TransactionStartEvent() override = default;

    QString timeText;
    bool isFinal = false;
    bool isFileName = false;
    bool hasTime = false;
    bool closeOnFinal = false;
    QString fileName;
};
