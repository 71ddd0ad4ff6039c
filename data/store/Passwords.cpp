/*
 * Hashes and checks passwords with libsodium's password hashing. Each call first makes sure the
 * library was set up once. verifyNothing checks against a dummy hash of the chosen cost, made once
 * per cost, so a refused unknown name takes as long as a wrong password.
 */
#include "data/store/Passwords.h"

#include "data/engine/DbError.h"

#include <QByteArray>
#include <sodium.h>

namespace passwords {

namespace {

void ensureSodium()
{
    // Set up once; a failed setup is remembered, and every later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw DbError(QStringLiteral("libsodium could not be initialised"));
}

struct Limits
{
    unsigned long long ops;
    size_t memory;
};

Limits limits(Cost cost)
{
    // Pin: two passes and 19 << 20 = 19,922,944 bytes of memory.
    return cost == Cost::Pin ? Limits{2, size_t(19) << 20} : Limits{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

// A hash made with the limits of the kind, of a random password nobody knows.
QByteArray makeDummy(Cost cost)
{
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    // The 32 random bytes become 64 hex characters, so the password is plain text.
    const QByteArray password = QByteArray(reinterpret_cast<const char *>(secret), sizeof secret).toHex();
    return hash(QString::fromLatin1(password), cost).toLatin1();
}

const QByteArray &dummyHash(Cost cost)
{
    // Both dummies are made on the first call, so that call pays for two hashes.
    static const QByteArray login = makeDummy(Cost::Login), pin = makeDummy(Cost::Pin);
    return cost == Cost::Pin ? pin : login;
}

} // namespace

QString hash(const QString &password, Cost cost)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const Limits l = limits(cost);
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), l.ops, l.memory) != 0)
        throw DbError(QStringLiteral("内存不足，无法保存密码。"));
    return QString::fromLatin1(out);
}

bool verify(const QString &hash, const QString &password)
{
    ensureSodium();
    const QByteArray h = hash.toLatin1();
    const QByteArray p = password.toUtf8();
    // The limits are read from the hash string itself, so no cost is passed.
    return crypto_pwhash_str_verify(h.constData(), p.constData(), static_cast<unsigned long long>(p.size())) == 0;
}

void verifyNothing(const QString &password, Cost cost)
{
    ensureSodium();
    const QByteArray &h = dummyHash(cost);
    const QByteArray p = password.toUtf8();
    // The result is ignored: only the time spent matters.
    [[maybe_unused]] const int refused =
        crypto_pwhash_str_verify(h.constData(), p.constData(), static_cast<unsigned long long>(p.size()));
}

} // namespace passwords
