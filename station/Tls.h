#pragma once

#include <QString>

// The station's certificate: the one the ini names, or one it makes itself at its first start (a P-256 key and
// a self-signed certificate for this host's name, localhost and its addresses, valid ten years), kept in its
// state folder with the key readable by its owner alone.
namespace tls {

struct Files
{
    QString cert;
    QString key;
    bool made = false;    // made by this start
    QString fingerprint;  // SHA-256 of the certificate, as browsers show it (AB:CD:...)
};

// Checks that `cert` and `key` can be read and belong together; throws std::runtime_error with the reason.
Files given(const QString &cert, const QString &key);
// The certificate of `stateDir`, made when there is none.
Files selfSigned(const QString &stateDir, const QString &hostName);

} // namespace tls
