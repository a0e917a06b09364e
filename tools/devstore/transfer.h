#pragma once

#include "body.h"

#include <httplib.h>

#include <QByteArray>

#include <memory>
#include <string>

// Faults played on every response body.
struct TransferFaults
{
    qint64 cutAfterBytes = -1; // close the connection after this many body bytes
    bool ignoreRange = false;  // answer Range requests with the whole body
    int trickleDelayMs = 0;    // pause between pieces
    int trickleBytes = 1024;   // size of one trickled piece
};

struct SendMode
{
    bool acceptRanges = false; // honour a single "Range: bytes=..." request
    bool chunked = false;      // a whole body goes out with chunked framing
};

// The client asked for gzip (Accept-Encoding names it).
bool acceptsGzip(const httplib::Request &req);

// Sends body with the given status (a honoured range turns 200 into 206, an
// unsatisfiable one into 416). Every body leaves through here, so the faults
// apply everywhere and the HTTP library never re-encodes or re-slices it.
void sendBody(const httplib::Request &req, httplib::Response &res, int status,
              const std::shared_ptr<Body> &body, const std::string &contentType,
              const TransferFaults &faults, SendMode mode = SendMode());

// A JSON document (already serialised) with the given status.
void sendJson(const httplib::Request &req, httplib::Response &res, int status,
              const QByteArray &json, const TransferFaults &faults);

// {"error": code, "message": message} with the given status.
void sendJsonError(const httplib::Request &req, httplib::Response &res, int status,
                   const char *code, const QString &message, const TransferFaults &faults);
