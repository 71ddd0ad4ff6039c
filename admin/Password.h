#pragma once

#include <QString>

class Connections;
struct CurrentLogin;

// A user's change of his own login password, without its input boxes.
namespace password {

// Why the change cannot start (before anything is asked), or empty text. `windowsOpen`: the main window
// has an open child window.
QString refusal(const CurrentLogin &login, bool windowsOpen);

struct Outcome
{
    enum Kind {
        Mismatch,     // the new password and its repetition differ: nothing changed
        NotProven,    // the old password was refused: nothing changed; `message` is the engine's text
        Failed,       // the engine refused the change: nothing changed
        Changed,      // changed; the main connection works with the new password
        ChangedButLost, // changed, but the main connection cannot be opened again: the program ends
        Unknown       // the connection broke as the change was made and neither password can be tried
                      // now: the program ends, the user logs in again with the one that works
    } kind;
    QString message;
};

// Proves the old password on a connection of its own, changes it there by the engine's own mechanism and
// reopens the main connection of `dc` with the new one. The main connection stays open and untouched
// until the change succeeded, so a failed change leaves the program working as before. When the
// connection breaks as the change is made, the passwords are tried: the one that opens the login tells
// whether it was changed.
Outcome change(Connections &dc, const QString &user, const QString &oldPassword, const QString &newPassword,
               const QString &repeated);

} // namespace password
