#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A certificate authority made for one test run with the openssl program
// (EC P-256 keys, valid for two days), and server certificates it signs.
// Hand certPath() to the client as its CA bundle:
//   qputenv("KESTROVA_CA_BUNDLE", ca.certPath().toLocal8Bit());
class TestCa
{
public:
    struct ServerCert
    {
        QString certPath;
        QString keyPath;
    };

    explicit TestCa(const QString &commonName = QStringLiteral("Kestrova Test CA"));

    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }
    // The CA certificate (PEM).
    QString certPath() const;

    // A server certificate for the given DNS names and IP addresses
    // (subjectAltName); an empty cert on failure (see errorString()).
    ServerCert issue(const QStringList &dnsNames, const QStringList &ipAddresses = {});

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_error;
    int m_issued = 0;
};
