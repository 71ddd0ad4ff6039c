#pragma once

#include "data/session/Login.h"

#include <QString>
#include <memory>

struct Workspace;

// Start-up and login of a program without windows (qorvel-cli, qorvel-station), as the program makes them
// but with no dialog: the database of `--db FILE` or of the ini file, the login of `--user` with the
// password of `--password-file`, or else the operating-system account.
namespace startup {

struct Target
{
    QString iniPath;      // empty: the usual Revudov.ini (over the system-wide one)
    QString dbFile;       // an embedded database file instead of an ini file
    QString user;         // empty: the operating-system account
    QString passwordFile; // its first line is the password of `user`
};

// Connects `ws` and logs in; the ini file is read, never written. Throws DbError with the user's message,
// cmdline::UsageError when `user` is given without a password file. The backend is kept for the run.
std::unique_ptr<LoginBackend> connect(Workspace &ws, const Target &target);

} // namespace startup
