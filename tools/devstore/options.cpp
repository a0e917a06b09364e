/*
 * Parses the devstore command line into a DevstoreOptions. For most options, the values already in
 * that struct serve as the defaults shown in help and are kept when the option is absent. Parsing
 * runs in stages: unknown options, help and stray arguments first, then flags and texts, then
 * bounded numbers through readIntOption and readPort, and the signing key last. A key problem is
 * therefore reported only when everything else parsed. Each failure fills *error and returns
 * false; on help only *helpText is filled and the options are left untouched.
 */
#include "options.h"

#include "platform/settings.h"

#include <QCommandLineParser>
#include <QFile>

namespace {
bool isSigningKeyText(const QByteArray &key)
{
    // Only lower-case hex is accepted, so a key containing 'A' fails even though it is valid
    // hexadecimal; 64 characters encode 32 bytes.
    if (key.size() != 64)
        return false;
    for (char c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool readIntOption(const QCommandLineParser &parser, const QString &name, qint64 minimum,
                   qint64 *out, QString *error)
{
    // An option that was not given leaves *out as it was, which is how the caller's defaults
    // survive.
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const qint64 value = parser.value(name).toLongLong(&ok);
    // toLongLong fails on empty text, fractions and values beyond qint64, and all of these get the
    // same message.
    if (!ok || value < minimum) {
        *error = QStringLiteral("--%1 needs a whole number of at least %2").arg(name).arg(minimum);
        return false;
    }
    *out = value;
    return true;
}

bool readPort(const QCommandLineParser &parser, const QString &name, int *port, QString *error)
{
    // Starting from the current port keeps it when the option is unset; the minimum of 0 lets 0
    // through to ask for a free port.
    qint64 value = *port;
    if (!readIntOption(parser, name, 0, &value, error))
        return false;
    if (value > 65535) {
        *error = QStringLiteral("--%1 must be a port number (0 picks a free one)").arg(name);
        return false;
    }
    *port = int(value);
    return true;
}

// The key comes from the same setting the client reads, or from a file, never
// from the command line where every user of the machine could read it.
bool readSigningKey(const QCommandLineParser &parser, QByteArray *key, QString *error)
{
    // The setting is read first, and a key file, when given, replaces it entirely even if the
    // setting already holds a key.
    QByteArray text = settings::signingKey();
    if (parser.isSet(QStringLiteral("signing-key-file"))) {
        QFile file(parser.value(QStringLiteral("signing-key-file")));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the signing key file %1").arg(file.fileName());
            return false;
        }
        // Trimming drops a trailing newline from the file, so a key saved by a text editor still
        // has exactly 64 characters.
        text = file.readAll().trimmed();
    }
    if (text.isEmpty()) {
        *error = QStringLiteral("no signing key: set KESTROVA_SIGNING_KEY or pass --signing-key-file");
        return false;
    }
    if (!isSigningKeyText(text)) {
        *error = QStringLiteral("the signing key must be 64 lower-case hexadecimal characters");
        return false;
    }
    *key = text;
    return true;
}
} // namespace

bool parseDevstoreOptions(const QStringList &arguments, DevstoreOptions *options,
                          QString *error, QString *helpText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Development store server for Kestrova: HTTPS API server and plain-HTTP fallback "
        "server on loopback, with a generated sample store."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    // Defaults for listen, data-dir, geo, latest-build, skew-window, ticket-lifetime and
    // trickle-bytes come from the struct's current values, so they appear in the help text.
    // Options without a value name are flags read with isSet.
    parser.addOptions({
        {QStringLiteral("listen"), QStringLiteral("Loopback address to listen on (127.0.0.0/8, ::1 or localhost)."), QStringLiteral("address"), options->listenHost},
        {QStringLiteral("https-port"), QStringLiteral("HTTPS (API server) port; 0 picks a free port."), QStringLiteral("port"), QStringLiteral("0")},
        {QStringLiteral("http-port"), QStringLiteral("Plain-HTTP (fallback server) port; 0 picks a free port."), QStringLiteral("port"), QStringLiteral("0")},
        {QStringLiteral("data-dir"), QStringLiteral("Folder for the TLS files, the sample store and received issues."), QStringLiteral("dir"), options->dataDir},
        {QStringLiteral("store"), QStringLiteral("Serve the store in this folder (the sample store is generated there when it holds none)."), QStringLiteral("dir")},
        {QStringLiteral("port-file"), QStringLiteral("Write the origins, ports and CA path as JSON to this file once listening."), QStringLiteral("file")},
        {QStringLiteral("signing-key-file"), QStringLiteral("Read the signing key from this file instead of KESTROVA_SIGNING_KEY."), QStringLiteral("file")},
        {QStringLiteral("quiet"), QStringLiteral("Do not log requests.")},
        {QStringLiteral("geo"), QStringLiteral("Country code answered by /kestrova/geo."), QStringLiteral("code"), options->geoAnswer},
        {QStringLiteral("latest-build"), QStringLiteral("Build number published in /catalog/store-latest.json."), QStringLiteral("n"), QString::number(options->latestBuild)},
        {QStringLiteral("clock-offset"), QStringLiteral("Seconds added to the server's clock (plays a device clock that is off)."), QStringLiteral("seconds"), QStringLiteral("0")},
        {QStringLiteral("skew-window"), QStringLiteral("Largest accepted difference between X-BB-TS and the server's clock."), QStringLiteral("seconds"), QString::number(options->skewWindowSeconds)},
        {QStringLiteral("ticket-lifetime"), QStringLiteral("How long a download ticket's file URL stays valid."), QStringLiteral("seconds"), QString::number(options->ticketLifetimeSeconds)},
        {QStringLiteral("catalog-gzip"), QStringLiteral("Send the catalog gzip-encoded to clients that accept gzip.")},
        {QStringLiteral("catalog-chunked"), QStringLiteral("Send the full catalog with chunked transfer encoding.")},
        {QStringLiteral("catalog-503"), QStringLiteral("Answer 503 to the catalog on https, http or both listeners."), QStringLiteral("where")},
        {QStringLiteral("cut-after"), QStringLiteral("Close every response after this many body bytes."), QStringLiteral("bytes")},
        {QStringLiteral("ignore-range"), QStringLiteral("Answer Range requests with the whole body (200).")},
        {QStringLiteral("trickle-ms"), QStringLiteral("Pause this long between body pieces."), QStringLiteral("ms")},
        {QStringLiteral("trickle-bytes"), QStringLiteral("Size of one trickled body piece."), QStringLiteral("bytes"), QString::number(options->trickleBytes)},
        {QStringLiteral("refuse-tickets"), QStringLiteral("Refuse every download ticket (403 tickets_disabled).")},
        {QStringLiteral("fail-uploads"), QStringLiteral("Answer every issue bundle upload with 413.")},
    });
    // parse is used rather than process, so errors come back as text in *error instead of ending
    // the program from here.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(help)) {
        *helpText = parser.helpText();
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }

    options->listenHost = parser.value(QStringLiteral("listen"));
    options->dataDir = parser.value(QStringLiteral("data-dir"));
    // An absent --store gives an empty text, and main then places the store inside the data
    // directory.
    options->storeDir = parser.value(QStringLiteral("store"));
    options->portFile = parser.value(QStringLiteral("port-file"));
    options->quiet = parser.isSet(QStringLiteral("quiet"));
    options->geoAnswer = parser.value(QStringLiteral("geo"));
    options->catalogGzip = parser.isSet(QStringLiteral("catalog-gzip"));
    options->catalogChunked = parser.isSet(QStringLiteral("catalog-chunked"));
    options->ignoreRange = parser.isSet(QStringLiteral("ignore-range"));
    options->refuseTickets = parser.isSet(QStringLiteral("refuse-tickets"));
    options->failUploads = parser.isSet(QStringLiteral("fail-uploads"));

    if (parser.isSet(QStringLiteral("catalog-503"))) {
        const QString where = parser.value(QStringLiteral("catalog-503"));
        if (where != QLatin1String("https") && where != QLatin1String("http") && where != QLatin1String("both")) {
            *error = QStringLiteral("--catalog-503 takes https, http or both");
            return false;
        }
        // Both flags follow from one value: https sets only the first, http only the second, and
        // both sets the two.
        options->catalog503OnHttps = where != QLatin1String("http");
        options->catalog503OnHttp = where != QLatin1String("https");
    }

    // The int fields are read through qint64 temporaries so large inputs can be clamped below
    // instead of overflowing on conversion.
    qint64 latestBuild = options->latestBuild;
    qint64 trickleDelay = options->trickleDelayMs;
    qint64 trickleBytes = options->trickleBytes;
    qint64 clockOffset = 0;
    // The chain stops at the first bad option and leaves its message in *error; fields written by
    // earlier options in the chain keep their new values.
    if (!readPort(parser, QStringLiteral("https-port"), &options->httpsPort, error)
        || !readPort(parser, QStringLiteral("http-port"), &options->httpPort, error)
        || !readIntOption(parser, QStringLiteral("latest-build"), 0, &latestBuild, error)
        || !readIntOption(parser, QStringLiteral("skew-window"), 0, &options->skewWindowSeconds, error)
        || !readIntOption(parser, QStringLiteral("ticket-lifetime"), 1, &options->ticketLifetimeSeconds, error)
        || !readIntOption(parser, QStringLiteral("cut-after"), 0, &options->cutAfterBytes, error)
        || !readIntOption(parser, QStringLiteral("trickle-ms"), 0, &trickleDelay, error)
        || !readIntOption(parser, QStringLiteral("trickle-bytes"), 1, &trickleBytes, error))
        return false;
    // The clock offset has no minimum, so negative seconds are allowed. It is parsed here rather
    // than through readIntOption, which always enforces a minimum.
    if (parser.isSet(QStringLiteral("clock-offset"))) {
        bool ok = false;
        clockOffset = parser.value(QStringLiteral("clock-offset")).toLongLong(&ok);
        if (!ok) {
            *error = QStringLiteral("--clock-offset needs a whole number of seconds");
            return false;
        }
    }
    // Values above the caps are clamped, not refused: --trickle-bytes 5000000 becomes 1048576 (1
    // << 20), and --trickle-ms 90000 becomes 60000.
    options->latestBuild = int(qMin<qint64>(latestBuild, 1000000000));
    options->trickleDelayMs = int(qMin<qint64>(trickleDelay, 60000));
    options->trickleBytes = int(qMin<qint64>(trickleBytes, 1 << 20));
    options->clockOffsetSeconds = clockOffset;
    // The key check is the last gate, so success always leaves a 64-character lower-case hex key
    // in options->signingKey.
    return readSigningKey(parser, &options->signingKey, error);
}
