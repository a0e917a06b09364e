#pragma once

#include "peerprocess.h"

#include <QString>
#include <QTemporaryDir>

// nginx serving a folder on 127.0.0.1: plain HTTP always, HTTPS when a
// certificate is given (see TestCa). Static files come with Range, HEAD and
// If-Modified-Since as nginx does them; extraDirectives go into both server
// blocks (e.g. "location /gz/ { gzip on; gzip_types *; }").
//
//   NginxPeer nginx(docRoot);
//   nginx.setTls(cert.certPath, cert.keyPath);
//   QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
//   client.get(nginx.httpsUrl("/file.bin"));
class NginxPeer
{
public:
    explicit NginxPeer(const QString &documentRoot);

    void setTls(const QString &certPath, const QString &keyPath);
    void setExtraDirectives(const QString &directives);

    // Picks free ports, writes the configuration and waits until nginx
    // accepts; false with errorString() otherwise.
    bool start();
    void stop() { m_process.stop(); }
    QString errorString() const { return m_error; }

    quint16 httpPort() const { return m_httpPort; }
    quint16 httpsPort() const { return m_httpsPort; }
    // "http://127.0.0.1:<port>" + path, "https://<host>:<port>" + path
    QString httpUrl(const QString &path) const;
    QString httpsUrl(const QString &path, const QString &host = QStringLiteral("localhost")) const;

private:
    bool writeConfig(const QString &path) const;

    QString m_root;
    QString m_certPath;
    QString m_keyPath;
    QString m_extra;
    QTemporaryDir m_dir;
    PeerProcess m_process;
    quint16 m_httpPort = 0;
    quint16 m_httpsPort = 0;
    QString m_error;
};
