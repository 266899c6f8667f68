#pragma once

#include <QByteArray>
#include <QString>

// What the command line asked for.
struct CliOptions
{
    enum class Command { None, Help, Version, Encrypt, Decrypt, Recover };
    Command command = Command::None;
    bool backup = false;
    bool replace = false;
    bool yes = false; // recover: answer Yes to every offer
    QByteArray path;
    QString error; // non-empty: a usage error, said in these words
};

[[nodiscard]] CliOptions parseCliOptions(const QList<QByteArray>& arguments);
QString cliUsage();
