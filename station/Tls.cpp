/*
 * Supplies the station's TLS certificate and key files: either a given pair, checked, or a
 * self-signed pair created once in the state folder and reused afterwards. Both paths end in
 * check, which parses the PEM certificate and private key with OpenSSL, confirms that the key
 * belongs to the certificate, and returns the paths with the certificate's SHA-256 fingerprint.
 * selfSigned generates only when either file is missing, writes the key before the certificate,
 * and checks the written files before returning.
 */
#include "station/Tls.h"

#include "data/export/CheckedSaveFile.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace tls {

namespace {

std::runtime_error failure(const QString &text) { return std::runtime_error(text.toStdString()); }

// Owns an OpenSSL memory BIO: the one-argument form reads straight from the QByteArray's buffer,
// so that array must outlive the Bio; the empty form collects output that text() copies out.
struct Bio
{
    BIO *b;
    explicit Bio(const QByteArray &data) : b(BIO_new_mem_buf(data.constData(), int(data.size()))) {}
    Bio() : b(BIO_new(BIO_s_mem())) {}
    ~Bio() { BIO_free(b); }
    QByteArray text() const
    {
        char *p = nullptr;
        const long n = BIO_get_mem_data(b, &p);
        return QByteArray(p, int(n));
    }
};

QByteArray readAll(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("无法读取“%1”：%2").arg(file, f.errorString()));
    return f.readAll();
}

QString fingerprintOf(X509 *cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert, EVP_sha256(), md, &n);
    // A SHA-256 digest is 32 bytes, shown as 32 uppercase hex pairs joined by colons, e.g.
    // "AB:CD:…", 95 characters in all.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(n)).toHex(':').toUpper());
}

// Throws on the first failure with a message naming the file: unreadable file, certificate not
// parsed as PEM, private key not parsed, or key not matching the certificate.
Files check(const QString &certFile, const QString &keyFile)
{
    const QByteArray certPem = readAll(certFile), keyPem = readAll(keyFile);
    Bio cb(certPem), kb(keyPem);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cb.b, nullptr, nullptr, nullptr), X509_free);
    if (!cert)
        throw failure(QStringLiteral("“%1”不是PEM格式的证书。").arg(certFile));
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(kb.b, nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key)
        throw failure(QStringLiteral("“%1”不是PEM格式的私钥（或带有口令）。").arg(keyFile));
    if (X509_check_private_key(cert.get(), key.get()) != 1)
        throw failure(QStringLiteral("私钥“%1”与证书“%2”不配对。").arg(keyFile, certFile));
    return {certFile, keyFile, false, fingerprintOf(cert.get())};
}

// Builds an extension from its configuration text, e.g. "critical,CA:FALSE", with the certificate
// as both subject and issuer context, as a self-signed certificate needs; X509_add_ext stores a
// copy, so the local extension is freed.
void addExtension(X509 *cert, int nid, const QByteArray &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext)
        throw failure(QStringLiteral("无法生成证书扩展。"));
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Permissions are set on the save file before any data is written to it.
void writePrivate(const QString &file, const QByteArray &data, QFileDevice::Permissions perms)
{
    CheckedSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(perms) || f.write(data) != data.size() || !f.commit())
        throw failure(QStringLiteral("无法写入“%1”：%2").arg(file, f.errorString()));
}

} // namespace

Files given(const QString &cert, const QString &key) { return check(cert, key); }

Files selfSigned(const QString &stateDir, const QString &hostName)
{
    const QString certFile = QDir(stateDir).filePath(QStringLiteral("station-cert.pem"));
    const QString keyFile = QDir(stateDir).filePath(QStringLiteral("station-key.pem"));
    // When both files exist they are reused as they are, even if made for another host name or
    // other addresses; when only one exists, both are made anew.
    if (QFile::exists(certFile) && QFile::exists(keyFile))
        return check(certFile, keyFile);
    if (!QDir().mkpath(stateDir))
        throw failure(QStringLiteral("无法建立文件夹“%1”。").arg(stateDir));

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        throw failure(QStringLiteral("无法生成密钥。"));
    // Version value 2 means X.509 v3, required for the extensions added below.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    QFile random(QStringLiteral("/dev/urandom"));
    if (!random.open(QIODevice::ReadOnly) || random.read(reinterpret_cast<char *>(serial), sizeof serial) != sizeof serial)
        throw failure(QStringLiteral("无法读取随机数。"));
    // Clearing the top bit keeps the 16-byte serial positive when read as a DER INTEGER.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // notBefore is an hour back so a client whose clock is up to an hour behind still accepts it;
    // notAfter is 10 × 365 days = 315,360,000 seconds ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    // commonName is limited to 64 characters in X.509, hence the cut; an empty host name falls
    // back to localhost.
    const QByteArray cn = (hostName.isEmpty() ? QStringLiteral("localhost") : hostName).toUtf8().left(64);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("qorvel-station"), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-issued; it is signed with its own key
    // below.
    X509_set_issuer_name(cert.get(), name);
    QStringList alt{QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1"), QStringLiteral("IP:::1")};
    if (!hostName.isEmpty() && hostName != QLatin1String("localhost"))
        alt.prepend(QStringLiteral("DNS:") + hostName);
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (!a.isLoopback() && a.scopeId().isEmpty())
            alt << QStringLiteral("IP:") + a.toString();
    addExtension(cert.get(), NID_subject_alt_name, alt.join(QLatin1Char(',')).toUtf8());
    // Marks a leaf certificate for server authentication only; digitalSignature is the usage an EC
    // key needs in TLS.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        throw failure(QStringLiteral("无法签署证书。"));

    Bio kb, cb;
    // The key is written as unencrypted PEM, so the owner-only permission below is its protection.
    PEM_write_bio_PrivateKey(kb.b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    PEM_write_bio_X509(cb.b, cert.get());
    writePrivate(keyFile, kb.text(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writePrivate(certFile, cb.text(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Re-reading the written files means the returned fingerprint is that of what is on disk.
    Files f = check(certFile, keyFile);
    f.made = true;
    return f;
}

} // namespace tls
