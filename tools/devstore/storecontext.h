#pragma once

#include "issuestore.h"
#include "options.h"
#include "transfer.h"

#include <QString>

#include <ctime>

// What every route reads: the switches, the store folder and the received issues.
struct StoreContext
{
    DevstoreOptions options;
    TransferFaults faults;
    QString storeDir;
    IssueStore *issues = nullptr;

    // The server's clock, moved by --clock-offset.
    qint64 serverNow() const { return qint64(std::time(nullptr)) + options.clockOffsetSeconds; }
};

// One of the two listeners: the API server (HTTPS) or the fallback server
// (plain HTTP). URLs the store hands out point back at the listener asked.
struct Listener
{
    QString origin;      // scheme://host:port
    bool catalog503 = false;
};
