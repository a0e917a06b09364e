/*
 * Keeps a private certificate authority and a loopback server certificate on disk, with P-256 keys
 * made through OpenSSL. ensureTlsFiles fixes the four file paths in one folder. It remakes the CA
 * when its certificate is unreadable or close to expiry, or its key is unreadable. It then remakes
 * the server pair whenever the CA is new or that pair fails the same test. The server certificate
 * is always signed by reading the CA back from disk. Every OpenSSL object is held in a unique_ptr
 * with its free function, so each early return releases it.
 */
#include "tlsfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Validity lengths in days for the CA and the server certificate.
constexpr long kCaDays = 3650;
constexpr long kServerDays = 825;
// A certificate that expires within this many seconds is treated as already expired and is remade.
constexpr long kRenewBeforeSeconds = 86400;

// Both issuer and subject go into the context, so values such as "hash" and "keyid:always" can be
// computed from the certificates. The local extension is freed whether or not adding it succeeded.
bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// 63 random bits give a non-negative serial below 2^63.
bool setRandomSerial(X509 *cert)
{
    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_new(), BN_free);
    if (!bn || BN_rand(bn.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1)
        return false;
    return BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) != nullptr;
}

// Version value 2 means an X.509 v3 certificate. notBefore lies one hour in the past, so a client
// whose clock lags by less than that still accepts it; 825 days add 71,280,000 seconds to
// notAfter. Issuer, extensions and signature are left to the callers.
X509Ptr newCertificate(EVP_PKEY *key, const char *commonName, long days)
{
    X509Ptr cert(X509_new(), X509_free);
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())
        || !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600)
        || !X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400)
        || X509_set_pubkey(cert.get(), key) != 1)
        return X509Ptr(nullptr, X509_free);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Kestrova development store"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    return cert;
}

// The pointer refers into the BIO's own buffer; the QByteArray copies it, so the result outlives
// the BIO.
QByteArray memoryText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// Returns empty on failure; writeFileAtomically refuses empty bytes, so a failed encoding ends as
// a write error.
QByteArray certificatePem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    return bio && PEM_write_bio_X509(bio.get(), cert) == 1 ? memoryText(bio.get()) : QByteArray();
}

QByteArray privateKeyPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    return bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1
        ? memoryText(bio.get())
        : QByteArray();
}

// Written beside the target and renamed over it, so a reader never sees half
// a file; private keys are created owner-only from the first byte.
bool writeFileAtomically(const QString &path, const QByteArray &bytes, bool ownerOnly)
{
    if (bytes.isEmpty())
        return false;
    const QString temp = path + QStringLiteral(".tmp");
    const QByteArray native = QFile::encodeName(temp);
    // The 0600 mode applies from creation, so the key is never readable by others while it is
    // written; O_TRUNC empties a temp file left over from an earlier run.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (fd < 0)
        return false;
    qint64 written = 0;
    // Loops because write may take fewer bytes than asked; an error or zero return stops the loop,
    // and the size comparison below then fails.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = ::close(fd) == 0 && written == bytes.size();
    // The temp file is removed on any failure, so a broken write leaves the old target file
    // untouched.
    if (!ok || ::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

// Returns null when the file is missing or not valid PEM; callers treat null as "make a new one".
X509Ptr readCertificate(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return X509Ptr(nullptr, X509_free);
    const QByteArray bytes = file.readAll();
    BioPtr bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())), BIO_free);
    return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
}

PkeyPtr readPrivateKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return PkeyPtr(nullptr, EVP_PKEY_free);
    const QByteArray bytes = file.readAll();
    BioPtr bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())), BIO_free);
    return PkeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
}

bool stillValid(X509 *cert)
{
    if (!cert)
        return false;
    time_t soon = time(nullptr) + kRenewBeforeSeconds;
    // Positive means notAfter lies after now plus one day; a certificate expiring in 12 hours
    // fails and is remade.
    return X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0;
}

// Self-signed: the issuer is its own subject, the extension context names itself as issuer, and it
// is signed with its own key. pathlen:0 lets it sign end-entity certificates only.
bool makeCa(const TlsFiles &files, QString *error)
{
    PkeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    X509Ptr cert = key ? newCertificate(key.get(), "Kestrova devstore CA", kCaDays) : X509Ptr(nullptr, X509_free);
    if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1
        || !addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
        || !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
        || !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash")
        || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
        *error = QStringLiteral("could not create the CA certificate");
        return false;
    }
    if (!writeFileAtomically(files.caKey, privateKeyPem(key.get()), true)
        || !writeFileAtomically(files.caCert, certificatePem(cert.get()), false)) {
        *error = QStringLiteral("could not write the CA files in %1").arg(QFileInfo(files.caCert).absolutePath());
        return false;
    }
    return true;
}

// The CA is read back from disk, so this works both right after makeCa and on later starts; a
// missing or unreadable CA pair fails here.
bool makeServerCertificate(const TlsFiles &files, QString *error)
{
    X509Ptr ca = readCertificate(files.caCert);
    PkeyPtr caKey = readPrivateKey(files.caKey);
    PkeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    X509Ptr cert = key ? newCertificate(key.get(), "127.0.0.1", kServerDays) : X509Ptr(nullptr, X509_free);
    if (!ca || !caKey || !cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get())) != 1
        || !addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE")
        || !addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature")
        || !addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(cert.get(), ca.get(), NID_subject_alt_name,
                         "DNS:localhost,IP:127.0.0.1,IP:::1")
        || !addExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash")
        || !addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always")
        || X509_sign(cert.get(), caKey.get(), EVP_sha256()) <= 0) {
        *error = QStringLiteral("could not create the server certificate");
        return false;
    }
    if (!writeFileAtomically(files.serverKey, privateKeyPem(key.get()), true)
        || !writeFileAtomically(files.serverCert, certificatePem(cert.get()), false)) {
        *error = QStringLiteral("could not write the server certificate files");
        return false;
    }
    return true;
}
} // namespace

bool ensureTlsFiles(const QString &dir, TlsFiles *files, QString *error)
{
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    files->caCert = dir + QStringLiteral("/ca.pem");
    files->caKey = dir + QStringLiteral("/ca-key.pem");
    files->serverCert = dir + QStringLiteral("/server.pem");
    files->serverKey = dir + QStringLiteral("/server-key.pem");

    bool newCa = false;
    // The certificate read here is a temporary, freed at the end of the statement.
    if (!stillValid(readCertificate(files->caCert).get()) || !readPrivateKey(files->caKey)) {
        if (!makeCa(*files, error))
            return false;
        newCa = true;
    }
    // A new CA invalidates the old server certificate, which was signed by the replaced key, so
    // one is made even if the old one is still in date.
    if (newCa || !stillValid(readCertificate(files->serverCert).get()) || !readPrivateKey(files->serverKey))
        return makeServerCertificate(*files, error);
    return true;
}
