/*
 * Builds a certificate authority for one test run by running the openssl program into a temporary
 * directory, then signs server certificates with it. The constructor makes the self-signed CA key
 * and certificate. issue() writes an extension file, a key and a CSR, and signs them with the CA
 * key. openssl() runs each command and keeps the merged output on failure. issue() requires a
 * valid CA, so a failed constructor makes every later issue() return an empty cert.
 */
#include "testca.h"

#include <QFile>
#include <QProcess>

namespace {
// Shared key options: each req call generates a fresh, unencrypted P-256 EC key.
const QStringList kKeyOptions = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                 QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
} // namespace

TestCa::TestCa(const QString &commonName)
{
    // Validity needs both a usable temporary directory and a successful openssl run; ca.key stays
    // beside ca.pem for later signing.
    m_valid = m_dir.isValid()
              && openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kKeyOptions
                         + QStringList{QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("ca.key")),
                                       QStringLiteral("-out"), certPath(), QStringLiteral("-days"),
                                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName,
                                       QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                       QStringLiteral("-addext"),
                                       QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

QString TestCa::certPath() const
{
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

TestCa::ServerCert TestCa::issue(const QStringList &dnsNames, const QStringList &ipAddresses)
{
    if (!m_valid)
        return {};
    // Each call gets its own file base, so the first call writes server1.ext, .key, .csr and .pem
    // and sets the serial to 1000 + 1 = 1001.
    const QString base = m_dir.filePath(QStringLiteral("server%1").arg(++m_issued));
    QStringList names;
    for (const QString &name : dnsNames)
        names << QStringLiteral("DNS:") + name;
    for (const QString &ip : ipAddresses)
        names << QStringLiteral("IP:") + ip;
    QFile extensions(base + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return {};
    extensions.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + names.join(',').toUtf8()
                     + '\n');
    extensions.close();

    // The subject CN is the first DNS name, or the first IP when there are no DNS names; with
    // neither, it is empty.
    const QString commonName = dnsNames.value(0, ipAddresses.value(0));
    const bool ok = openssl(QStringList{QStringLiteral("req")} + kKeyOptions
                            + QStringList{QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"),
                                          base + QStringLiteral(".csr"), QStringLiteral("-subj"),
                                          QStringLiteral("/CN=") + commonName})
                    && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                base + QStringLiteral(".csr"), QStringLiteral("-CA"), certPath(), QStringLiteral("-CAkey"),
                                m_dir.filePath(QStringLiteral("ca.key")), QStringLiteral("-set_serial"),
                                QString::number(1000 + m_issued), QStringLiteral("-days"), QStringLiteral("2"),
                                QStringLiteral("-extfile"), base + QStringLiteral(".ext"), QStringLiteral("-out"),
                                base + QStringLiteral(".pem")});
    if (!ok)
        return {};
    return {base + QStringLiteral(".pem"), base + QStringLiteral(".key")};
}

bool TestCa::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A 30-second timeout, a crash or a non-zero exit all count as failure, and m_error names the
    // subcommand, as in "openssl x509 failed: ...".
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.value(0), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}
