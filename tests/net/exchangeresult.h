#pragma once

#include "diag/applog.h"
#include "net/httpsclient.h"

#include <QFile>
#include <QVariantMap>

// One synchronous exchange through the engine, outputs gathered.
struct ExchangeResult
{
    int status = -1;
    QByteArray body;
    QString error;
    HttpHeaders headers;
};

inline ExchangeResult runExchange(const QVariantMap &request)
{
    HttpsClient::Worker worker;
    ExchangeResult result;
    worker.doRequest(request, result.status, result.body, result.error, result.headers);
    return result;
}

inline ExchangeResult runRangeAssemble(const QVariantMap &request)
{
    HttpsClient::Worker worker;
    ExchangeResult result;
    worker.doRangeAssemble(request, result.status, result.body, result.error, result.headers);
    return result;
}

// The application log written so far in the current device root.
inline QByteArray appLogText()
{
    QFile log(fernquarryLogDir() + QStringLiteral("/kestrova.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}
