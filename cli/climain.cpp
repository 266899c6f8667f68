/*
 * Turns the command line into the process's exit status. It parses the options and answers help,
 * version and recover at once. For encrypt and decrypt it checks the path's type, reads the key
 * and checks it, then gives a CliTask the derived numeric key. Every refusal made before the task
 * starts changes nothing on disk, and returns 1 for a failure or 2 for a usage error. The
 * interrupt catcher is installed before the key is read, so a cancel while the key is typed also
 * ends with 128 plus the signal.
 */
#include "cli/climain.h"

#include "cli/clioptions.h"
#include "cli/cliprompter.h"
#include "cli/clitask.h"
#include "cipher/keyderivation.h"
#include "common/paths.h"
#include "platform/platform.h"
#include "worker/recovery.h"
#include "worker/taskjournal.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// These match the usage text: 1 is failed or refused, 2 is a usage error or an invalid key.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void printOut(const QString& text)
{
    // Converted to the locale's encoding so the terminal shows non-ASCII text as the user's system
    // expects.
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

enum class KeyRead { Read, Interrupted, Missing, Mismatch };

// The key: asked on the terminal without echo (twice for an encryption), or the first
// line of standard input.
KeyRead readKey(bool confirm, QByteArray& key)
{
    if (!platform::standardInputIsTerminal()) {
        const platform::LineRead read = platform::readInputLine(key, true);
        // A trailing carriage return, as left by text with Windows line ends, is dropped so that
        // it never becomes part of the key.
        if (key.endsWith('\r'))
            key.chop(1);
        if (read == platform::LineRead::Interrupted)
            return KeyRead::Interrupted;
        // Any other result, such as input that ends before a full line, counts as no key given.
        return read == platform::LineRead::Line ? KeyRead::Read : KeyRead::Missing;
    }
    std::fputs("Secret key: ", stderr);
    std::fflush(stderr);
    const platform::LineRead first = platform::readInputLine(key, false);
    if (first != platform::LineRead::Line)
        return first == platform::LineRead::Interrupted ? KeyRead::Interrupted : KeyRead::Missing;
    if (!confirm)
        return KeyRead::Read;
    QByteArray again;
    std::fputs("Repeat the secret key: ", stderr);
    std::fflush(stderr);
    const platform::LineRead second = platform::readInputLine(again, false);
    if (second != platform::LineRead::Line)
        return second == platform::LineRead::Interrupted ? KeyRead::Interrupted : KeyRead::Missing;
    // Mismatch only when both lines were read and differ; on Read the key keeps the first entry.
    return again == key ? KeyRead::Read : KeyRead::Mismatch;
}

// Interrupted tasks: asked about one by one on a terminal; otherwise listed, and
// restored only with --yes.
int runRecovery(bool yes, CliPrompter& prompter)
{
    TaskJournal& journal = TaskJournal::instance();
    const QList<InterruptedTask> tasks = findInterruptedTasks(journal);
    if (tasks.isEmpty()) {
        prompter.say(QStringLiteral("No interrupted task to recover."));
        return 0;
    }
    // On a terminal without --yes the interactive offer decides, and any nonzero result it gives
    // becomes exit status 1.
    if (platform::standardInputIsTerminal() && !yes)
        return offerRecovery(journal, prompter) == 0 ? 0 : kExitFailed;
    int left = 0;
    for (const InterruptedTask& task : tasks) {
        prompter.say(task.description);
        // A task counts as left when --yes is absent, when its action is LeaveAlone, or when its
        // recovery fails. Example: with --yes, three tasks and one LeaveAlone among them give left
        // = 1 and exit status 1.
        const bool actionable = task.action != InterruptedTask::Action::LeaveAlone;
        if (!yes || !actionable || !recoverInterruptedTask(task, journal, prompter)) {
            ++left;
            continue;
        }
        prompter.say(QStringLiteral("Done."));
    }
    // The hint is shown only when --yes was missing, because only then were tasks skipped on
    // purpose.
    if (left > 0 && !yes)
        prompter.say(QStringLiteral("Nothing was changed. Run 'xr4-cli recover' on a terminal, or with --yes, to restore."));
    return left == 0 ? 0 : kExitFailed;
}

QByteArray withoutTrailingSeparators(QByteArray path)
{
    // The size check keeps a lone separator. "dir//" becomes "dir", "/" stays "/" and "///"
    // becomes "/".
    while (path.size() > 1 && path.endsWith(platform::separator()))
        path.chop(1);
    return path;
}

} // namespace

int runCommandLine(int argc, char* argv[])
{
    // The application object must exist before CliTask runs its event loop and socket notifier.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("xr4"));
    QCoreApplication::setApplicationVersion(QStringLiteral(XR4_VERSION));

    QList<QByteArray> arguments;
    // Starts at 1 to skip the program name in argv[0].
    for (int n = 1; n < argc; ++n)
        arguments.append(QByteArray(argv[n]));
    CliOptions options = parseCliOptions(arguments);

    // Built before the error check so that usage errors also reach standard error through say().
    CliPrompter prompter(options.replace);
    if (!options.error.isEmpty()) {
        prompter.say(QStringLiteral("xr4-cli: ") + options.error);
        prompter.say(QStringLiteral("Try 'xr4-cli --help'."));
        return kExitUsage;
    }
    if (options.command == CliOptions::Command::Help) {
        printOut(cliUsage());
        return 0;
    }
    if (options.command == CliOptions::Command::Version) {
        printOut(QStringLiteral("xr4-cli ") + QStringLiteral(XR4_VERSION) + QLatin1Char('\n'));
        return 0;
    }

    if (options.command == CliOptions::Command::Recover)
        return runRecovery(options.yes, prompter);

    // Trailing separators are stripped first, so that lastComponent sees the folder's own name and
    // the root check below compares with exactly one separator.
    options.path = withoutTrailingSeparators(options.path);
    const QString shownPath = QString::fromLocal8Bit(options.path);
    platform::FileStatus status;
    // A nonzero return is a system error code, which errorText turns into words for the message.
    if (const int error = platform::statusOf(options.path, status); error != 0) {
        prompter.say(QStringLiteral("xr4-cli: ") + shownPath + QStringLiteral(": ")
                     + QString::fromLocal8Bit(platform::errorText(error)));
        return kExitFailed;
    }
    switch (status.type) {
    case platform::FileType::Missing:
        prompter.say(QStringLiteral("xr4-cli: ") + shownPath + QStringLiteral(": no such file or folder."));
        return kExitFailed;
    case platform::FileType::Symlink:
        prompter.say(QStringLiteral("xr4-cli: ") + shownPath
                     + QStringLiteral(" is a symbolic link; links are never followed. Name the file or folder itself."));
        return kExitFailed;
    case platform::FileType::Other:
        prompter.say(QStringLiteral("xr4-cli: ") + shownPath
                     + QStringLiteral(" is not a regular file or folder (a device, FIFO or socket); it is left alone."));
        return kExitFailed;
    case platform::FileType::Directory:
        // A folder task moves the folder aside under a new name in its parent: the root
        // has no parent, and "." or ".." are no names of their own.
        if (options.path == QByteArray(1, platform::separator())) {
            prompter.say(QStringLiteral("xr4-cli: the root folder cannot be encrypted or decrypted in place."));
            return kExitUsage;
        }
        // Catches paths such as "." or "a/..", whose last component names no folder of its own.
        if (lastComponent(options.path) == "." || lastComponent(options.path) == "..") {
            prompter.say(QStringLiteral("xr4-cli: ") + shownPath
                         + QStringLiteral(": name the folder by its own name, not by '.' or '..'."));
            return kExitUsage;
        }
        break;
    case platform::FileType::Regular:
        break;
    }
    const bool folder = status.type == platform::FileType::Directory;

    // Installed before any prompt, so an interrupted key read can be answered with the pending
    // signal.
    platform::installInterruptCatcher();
    QByteArray key;
    // Confirmation is asked only for an encryption, since a mistyped key there would make the
    // result unreadable.
    switch (readKey(options.command == CliOptions::Command::Encrypt, key)) {
    case KeyRead::Interrupted:
        // For example, Ctrl-C gives 128 + 2 = 130, as the usage text states.
        return 128 + platform::takePendingInterrupt();
    case KeyRead::Missing:
        prompter.say(QStringLiteral("xr4-cli: no secret key was given. Nothing was changed."));
        return kExitUsage;
    case KeyRead::Mismatch:
        prompter.say(QStringLiteral("xr4-cli: the two keys do not match. Nothing was changed."));
        return kExitUsage;
    case KeyRead::Read:
        break;
    }
    // The key is checked only after it has been read in full, so a wrong key costs one prompt and
    // exit status 2 with nothing changed.
    if (!isValidKeyText(key)) {
        prompter.say(QStringLiteral("xr4-cli: the secret key must have 4 to 16 characters, each an ASCII letter "
                                    "(A-Z, a-z) or digit (0-9). Nothing was changed."));
        return kExitUsage;
    }

    CliTask task(options, folder, deriveNumericKey(key), prompter);
    return task.run();
}
