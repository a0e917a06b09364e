#pragma once

#include <QString>

// The store's own certificate authority and its loopback server certificate,
// made on first start and kept in one folder. Clients trust ca.pem.
struct TlsFiles
{
    QString caCert;     // ca.pem
    QString caKey;      // ca-key.pem (owner-only)
    QString serverCert; // server.pem, for localhost, 127.0.0.1 and ::1
    QString serverKey;  // server-key.pem (owner-only)
};

// Creates whatever is missing or about to expire; false with *error on failure.
bool ensureTlsFiles(const QString &dir, TlsFiles *files, QString *error);
