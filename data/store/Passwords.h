#pragma once

#include <QString>

// Password hashes of the embedded database's logins and the station's PINs (Argon2id).
namespace passwords {

// How costly a hash is to check. A login's password: libsodium's interactive limits (64 MB, some 150 ms of
// a core). A worker's PIN: 19 MB and two passes (some 40 ms): a PIN of four to eight digits is guarded by
// the lock after five wrong tries, not by the cost of its hash, and a shift of hundreds logging in at the
// station within minutes must not take the processor from the scans. A hash says its own limits: one made
// with other limits is checked with those.
enum class Cost { Login, Pin };

QString hash(const QString &password, Cost cost = Cost::Login);
bool verify(const QString &hash, const QString &password);
// Spends the time of a verification without a hash to check against, so that a refused unknown name
// takes as long as a wrong password.
void verifyNothing(const QString &password, Cost cost = Cost::Login);

} // namespace passwords
