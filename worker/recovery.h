#pragma once

// Finding tasks that were interrupted (the program was killed, crashed or lost power
// while a file or folder was moved aside) and putting them right: a task whose result
// was not yet on stable storage is rolled back, one whose result was is finished.
// Nothing is deleted before the user agrees, and an entry whose paths have changed
// since is reported and left alone.

#include "worker/taskjournal.h"

#include <QList>
#include <QString>

class Prompter;

struct InterruptedTask
{
    enum class Action { RollBack, Finish, Forget, LeaveAlone };

    JournalEntry entry;
    Action action = Action::LeaveAlone;
    // What was interrupted, on which path, and what restoring it does.
    QString description;
};

[[nodiscard]] InterruptedTask assessInterruptedTask(const JournalEntry& entry);
[[nodiscard]] QList<InterruptedTask> findInterruptedTasks(const TaskJournal& journal);

// Carries out the action the user agreed to. true: the task is dealt with and its entry
// is gone; false: something could not be done (logged, and the user is told).
[[nodiscard]] bool recoverInterruptedTask(const InterruptedTask& task, TaskJournal& journal, Prompter& prompter);

// Asks about every interrupted task through the prompter (Yes restores it, No keeps the
// entry for next time). Returns how many are left.
int offerRecovery(TaskJournal& journal, Prompter& prompter);
