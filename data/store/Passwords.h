#pragma once

#include <QString>

// Password hashes of the embedded database's logins (Argon2id).
namespace passwords {

QString hash(const QString &password);
bool verify(const QString &hash, const QString &password);
// Spends the time of a verification without a hash to check against, so that a refused unknown name
// takes as long as a wrong password.
void verifyNothing(const QString &password);

} // namespace passwords
