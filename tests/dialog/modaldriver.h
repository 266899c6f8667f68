#pragma once

// Drives windows that run their own modal loop (QDialog::exec): the step runs every
// few milliseconds inside that loop until it returns true.

#include <QObject>
#include <QTimer>
#include <functional>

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
    timer->start();
}
