#pragma once

// Taking the carried-over sources out of a folder task's temporary folder. On a file
// system mounted to discard freed blocks, each unlink waits for the device to confirm
// the discard; one unlink after another, those waits add up to most of a large task.
// The folders are walked and every decision is made first, then the unlinks run side by
// side so the waits overlap, then the folders go bottom-up.

#include "folders/folderscan.h"

#include <QByteArray>
#include <QHash>

#include <functional>

// A source whose job completed, by its path relative to the temporary folder.
struct CarriedSource
{
    qsizetype index = 0; // in the task's list of sources
    bool listed = false; // the walk found its name in its folder
};
using CarriedOver = QHash<QByteArray, CarriedSource>;

// Takes away only what was carried over: a regular file among carried whose result under
// folder is a regular file (checked right before the file goes). Everything else (a file
// a failed job could not put back, a file no listing found, a link that could not be
// moved, an unreadable folder) stays. Failures go to the error log, from this thread and
// in the order a depth-first walk meets them. Returns what stays, in that same order.
// Sets listed on every carried source the walk came across, whatever its type.
PathList removeCarriedOver(const QByteArray& tempFolder, const QByteArray& folder, CarriedOver& carried);

// Runs work(k) for every k in [0, count) on up to lanes threads at once, the calling
// thread among them, and returns when every call has returned. A thread that cannot be
// started only leaves more for the others.
void runSideBySide(qsizetype count, int lanes, const std::function<void(qsizetype)>& work);
