/*
 * Holds the usage text and the argument parser. The parser walks the arguments once: flags may
 * appear anywhere before "--", and after "--" every argument is positional. The first positional
 * argument is the command, and the rules between options are checked after that. It returns at the
 * first problem with error set. --help and --version end the scan at once, but an unknown option
 * seen earlier wins: "--bogus --help" is an error, while "encrypt --help" is Help.
 */
#include "cli/clioptions.h"

#include <QList>

QString cliUsage()
{
    return QStringLiteral(
        "Usage: xr4-cli encrypt [--backup] [--replace] PATH\n"
        "       xr4-cli decrypt [--replace] PATH\n"
        "       xr4-cli recover [--yes]\n"
        "       xr4-cli --help | --version\n"
        "\n"
        "Encrypts or decrypts a file or a whole folder in place with a secret key.\n"
        "The key is never an argument: on a terminal it is asked for (twice when\n"
        "encrypting); otherwise it is the first line of standard input. A key has 4 to\n"
        "16 ASCII letters or digits.\n"
        "\n"
        "  --backup    encrypt: keep the original as PATH.bak (a folder as PATH_bak)\n"
        "  --replace   answer Yes when a temporary name is already taken and no\n"
        "              terminal can be asked\n"
        "  --yes       recover: restore every interrupted task without asking\n"
        "\n"
        "recover finds tasks that were interrupted (a crash, a kill, a power cut) and\n"
        "offers to finish them or put them back. Without a terminal it only lists them,\n"
        "unless --yes is given. Exit status 0 when nothing is left to recover.\n"
        "\n"
        "Exit status: 0 completed, 1 failed or refused, 2 usage error or invalid key,\n"
        "130/143 cancelled by Ctrl-C/SIGTERM with everything put back.\n"
        "The format is a light obfuscation, not strong encryption.\n");
}

CliOptions parseCliOptions(const QList<QByteArray>& arguments)
{
    CliOptions options;
    QList<QByteArray> positional;
    bool onlyPositional = false;
    for (const QByteArray& argument : arguments) {
        // "--" ends option parsing so that a path starting with "-" can be named, as in "decrypt
        // -- -notes".
        if (!onlyPositional && argument == "--") {
            onlyPositional = true;
        } else if (!onlyPositional && (argument == "--help" || argument == "-h")) {
            options.command = CliOptions::Command::Help;
            return options;
        } else if (!onlyPositional && argument == "--version") {
            options.command = CliOptions::Command::Version;
            return options;
        } else if (!onlyPositional && argument == "--backup") {
            options.backup = true;
        } else if (!onlyPositional && argument == "--replace") {
            options.replace = true;
        } else if (!onlyPositional && argument == "--yes") {
            options.yes = true;
        } else if (!onlyPositional && argument.startsWith('-') && argument.size() > 1) {
            options.error = QStringLiteral("Unknown option: ") + QString::fromLocal8Bit(argument);
            return options;
        } else {
            positional.append(argument);
        }
    }
    if (positional.isEmpty()) {
        options.error = QStringLiteral("Say what to do: encrypt or decrypt.");
        return options;
    }
    const QByteArray command = positional.takeFirst();
    if (command == "encrypt") {
        options.command = CliOptions::Command::Encrypt;
    } else if (command == "decrypt") {
        options.command = CliOptions::Command::Decrypt;
    } else if (command == "recover") {
        options.command = CliOptions::Command::Recover;
        // recover accepts only --yes; a path, --backup or --replace is a usage error.
        if (!positional.isEmpty() || options.backup || options.replace)
            options.error = QStringLiteral("recover takes no path and no option but --yes.");
        return options;
    } else {
        options.error = QStringLiteral("Unknown command: ") + QString::fromLocal8Bit(command);
        return options;
    }
    // By this point the command is encrypt or decrypt, for which --yes has no meaning.
    if (options.yes) {
        options.error = QStringLiteral("--yes goes with recover only.");
        return options;
    }
    if (options.command == CliOptions::Command::Decrypt && options.backup) {
        options.error = QStringLiteral("--backup goes with encrypt only: a decryption keeps no backup.");
        return options;
    }
    // The command was already taken off the list, so exactly one path must remain.
    if (positional.size() != 1) {
        options.error = positional.isEmpty() ? QStringLiteral("Name the file or folder to work on.")
                                             : QStringLiteral("Name exactly one file or folder.");
        return options;
    }
    options.path = positional.first();
    // An empty argument such as '' is caught here, because an empty path never reaches the file
    // checks.
    if (options.path.isEmpty())
        options.error = QStringLiteral("The path is empty.");
    return options;
}
