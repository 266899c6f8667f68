#pragma once

// Drives windows that run their own modal loop (QDialog::exec): the step runs every
// few milliseconds inside that loop until it returns true. A step that never got its
// window (the task did not start) is stopped by stopModalDrivers() when its test ends,
// so that it never runs into the next test with stale references.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

inline QList<QPointer<QTimer>>& modalDrivers()
{
    static QList<QPointer<QTimer>> timers;
    return timers;
}

inline void whileModal(std::function<bool()> step)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
        if (step()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    modalDrivers().append(timer);
    timer->start();
}

inline void stopModalDrivers()
{
    for (const QPointer<QTimer>& timer : modalDrivers())
        delete timer.data();
    modalDrivers().clear();
}
