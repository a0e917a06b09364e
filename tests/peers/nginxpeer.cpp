/*
 * Runs nginx as a child process serving one document root on loopback ports. The setters store the
 * TLS files and extra directives. start picks ports, renders a configuration into a private
 * temporary folder through writeConfig, and hands the launch and readiness wait to PeerProcess.
 * The URL helpers read the ports that start chose, so their results mean something only after it
 * succeeds.
 */
#include "nginxpeer.h"

#include <QFile>

NginxPeer::NginxPeer(const QString &documentRoot)
    : m_root(documentRoot)
{
}

void NginxPeer::setTls(const QString &certPath, const QString &keyPath)
{
    m_certPath = certPath;
    m_keyPath = keyPath;
}

void NginxPeer::setExtraDirectives(const QString &directives)
{
    m_extra = directives;
}

QString NginxPeer::httpUrl(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_httpPort).arg(path);
}

QString NginxPeer::httpsUrl(const QString &path, const QString &host) const
{
    return QStringLiteral("https://%1:%2%3").arg(host).arg(m_httpsPort).arg(path);
}

bool NginxPeer::writeConfig(const QString &path) const
{
    const QString dir = m_dir.path();
    // daemon and master_process off keep nginx in the foreground as the one process QProcess
    // started, so stopping that process ends the server. The pid file, the error log and every
    // temp path point into the temporary folder, so nginx writes nothing elsewhere.
    QString config = QStringLiteral(
                         "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                         "pid %1/nginx.pid;\nerror_log %1/error.log warn;\n"
                         "events { worker_connections 512; }\n"
                         "http {\n"
                         "  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
                         "  default_type application/octet-stream;\n"
                         "  client_body_temp_path %1/body;\n  proxy_temp_path %1/proxy;\n"
                         "  fastcgi_temp_path %1/fastcgi;\n  uwsgi_temp_path %1/uwsgi;\n  scgi_temp_path %1/scgi;\n"
                         "  server {\n    listen 127.0.0.1:%2;\n    root %3;\n    %4\n  }\n")
                         .arg(dir)
                         .arg(m_httpPort)
                         .arg(m_root, m_extra);
    // The HTTPS block appears only when start assigned a second port, which it does only after
    // setTls gave a certificate.
    if (m_httpsPort)
        config += QStringLiteral("  server {\n    listen 127.0.0.1:%1 ssl;\n    root %2;\n"
                                 "    ssl_certificate %3;\n    ssl_certificate_key %4;\n    %5\n  }\n")
                      .arg(m_httpsPort)
                      .arg(m_root, m_certPath, m_keyPath, m_extra);
    config += QStringLiteral("}\n");
    QFile file(path);
    // Fails when the file cannot be opened or nothing was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(config.toUtf8()) > 0;
}

bool NginxPeer::start()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for nginx");
        return false;
    }
    const QString configPath = m_dir.filePath(QStringLiteral("nginx.conf"));
    // A port picked as free can be taken before nginx binds it: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_httpPort = freeLoopbackPort();
        m_httpsPort = m_certPath.isEmpty() ? 0 : freeLoopbackPort();
        if (!writeConfig(configPath)) {
            m_error = QStringLiteral("cannot write %1").arg(configPath);
            return false;
        }
        QList<quint16> ports{m_httpPort};
        if (m_httpsPort)
            ports << m_httpsPort;
        if (m_process.start(QStringLiteral("nginx"),
                            {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), configPath, QStringLiteral("-e"),
                             m_dir.filePath(QStringLiteral("error.log"))},
                            ports))
            return true;
        m_error = m_process.errorString();
    }
    return false;
}
