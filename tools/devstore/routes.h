#pragma once

#include "storecontext.h"

#include <httplib.h>

// /catalog/apps.json, /catalog/store-latest.json, /kestrova/geo, /health,
// /support/log-map.json
void addCatalogRoutes(httplib::Server &server, const StoreContext &context, const Listener &listener);

// /bars/<file> (optionally ?expires=&ticket=), /icons/<file>, /screenshots/<app id>/<file>
void addFileRoutes(httplib::Server &server, const StoreContext &context);

// /download/<file>: signed ticket requests
void addTicketRoutes(httplib::Server &server, const StoreContext &context, const Listener &listener);

// POST /api/issues and POST /api/issues/<id>/bundle
void addIssueRoutes(httplib::Server &server, const StoreContext &context, const Listener &listener);

// Header value helper: the request's header as bytes ("" when absent).
QByteArray headerValue(const httplib::Request &req, const char *name);

// Checks the device signature headers of req. When they are missing (and
// required, or partly given) or wrong, answers 403 with the reason code
// (signature_required, signature_invalid, clock_skew with server_now) and
// returns true.
bool refusedSignature(const httplib::Request &req, httplib::Response &res, const StoreContext &context,
                      bool required);
