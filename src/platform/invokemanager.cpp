/*
 * Turns the command line into the start-up request and mode, and decides whether this process runs
 * or passes its request on. handOff tries the socket named by instanceName; Primary means nobody
 * listens there, and listen then lets this process receive later launches' requests through an
 * InvokeChannel. Every request, the start-up one included, goes through deliver, which stops the
 * pool timer, brings the window forward and emits invoked. The start-up request is posted to the
 * first event-loop turn from the constructor. sendCardDone hides the card window and starts the
 * pool timer, whose expiry quits the application.
 */
#include "platform/invokemanager.h"

#include "platform/invokechannel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <cstdio>

const char *const InvokeManager::kDefaultAction = "bb.action.OPEN";

namespace {
// Used for each of the channel's three waits.
const int kHandOffTimeoutMs = 3000;
// Ten minutes. KESTROVA_CARD_POOL_MS overrides it, and 0 keeps a pooled card forever.
const int kDefaultPoolTimeoutMs = 10 * 60 * 1000;

// A command-line path relative to the launching shell means nothing to the
// running instance, which has its own working folder.
QString absoluteIfLocalFile(const QString &arg)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (arg.startsWith(QLatin1Char('/')) || scheme.match(arg).hasMatch())
        return arg;
    const QFileInfo info(arg);
    // Only an existing file is made absolute; anything else goes on exactly as typed.
    return info.exists() ? info.absoluteFilePath() : arg;
}
} // namespace

InvokeManager::InvokeManager(QObject *parent)
    : InvokeManager(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList(),
                    parent)
{
}

InvokeManager::InvokeManager(const QStringList &arguments, QObject *parent)
    : QObject(parent)
    , m_poolTimer(new QTimer(this))
{
    // Registered so both types can travel through queued signal connections and QVariant.
    qRegisterMetaType<InvokeRequest>();
    qRegisterMetaType<CardDoneMessage>();
    bool card = false;
    m_startupRequest = requestFromArguments(arguments, &card);
    // --card takes precedence: a card started with a path is still InvokeCard. Without --card,
    // only a non-empty uri makes the mode InvokeApplication.
    if (card)
        m_startupMode = InvokeCard;
    else if (hasStartupRequest())
        m_startupMode = InvokeApplication;

    bool ok = false;
    // An unset or non-numeric value fails ok and keeps the default; "0" is accepted and disables
    // the pool timeout.
    m_poolTimeoutMs = qEnvironmentVariableIntValue("KESTROVA_CARD_POOL_MS", &ok);
    if (!ok)
        m_poolTimeoutMs = kDefaultPoolTimeoutMs;
    m_poolTimer->setSingleShot(true);
    // Expiry quits the whole application, so a card left pooled too long ends its process.
    connect(m_poolTimer, &QTimer::timeout, QCoreApplication::instance(), &QCoreApplication::quit);

    // The platform hands a freshly started program its request through the
    // same signal as later ones, once the event loop runs.
    if (hasStartupRequest())
        QTimer::singleShot(0, this, [this]() { deliver(m_startupRequest); });
}

InvokeRequest InvokeManager::requestFromArguments(const QStringList &arguments, bool *card)
{
    InvokeRequest request;
    bool isCard = false;
    // Index 0 is the program itself. An option without a value is ignored, because it starts with
    // "--". An unknown "--x" is ignored too. The last plain argument wins. Example: "kestrova
    // --mime M pkg.bar" gives mimeType M, uri made absolute if pkg.bar exists, and action
    // bb.action.OPEN.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("--card"))
            isCard = true;
        else if (arg == QLatin1String("--action") && hasValue)
            request.action = arguments.at(++i);
        else if (arg == QLatin1String("--target") && hasValue)
            request.target = arguments.at(++i);
        else if (arg == QLatin1String("--mime") && hasValue)
            request.mimeType = arguments.at(++i);
        else if (!arg.startsWith(QLatin1String("--")))
            request.uri = absoluteIfLocalFile(arg);
    }
    // "kestrova file.bar" opens the file, as a file manager would ask.
    if (!request.uri.isEmpty() && request.action.isEmpty())
        request.action = QString::fromLatin1(kDefaultAction);
    if (card)
        *card = isCard;
    return request;
}

QString InvokeManager::instanceName(bool card)
{
    // The suffix keeps store and card sockets apart: the card's name becomes
    // <runtime>/kestrova-card.sock, or the environment name followed by -card.
    const QString suffix = card ? QStringLiteral("-card") : QString();
    const QString fromEnv = qEnvironmentVariable("KESTROVA_INSTANCE_SOCKET");
    if (!fromEnv.isEmpty())
        return fromEnv + suffix;
    // The runtime folder belongs to this user alone (mode 0700).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/kestrova") + suffix + QStringLiteral(".sock");
}

InvokeManager::Instance InvokeManager::handOff(const QStringList &arguments, const QString &serverName)
{
    // The request is rebuilt from the arguments here, independent of any InvokeManager object, so
    // this can run before one exists.
    switch (InvokeChannel::handOff(serverName, requestFromArguments(arguments), kHandOffTimeoutMs)) {
    case InvokeChannel::HandOff::Delivered:
        return Instance::HandedOff;
    case InvokeChannel::HandOff::NoAnswer:
        // A listener that connects but does not accept is neither a delivery nor a free name, so
        // it gets its own outcome.
        return Instance::Unreachable;
    case InvokeChannel::HandOff::NoInstance:
        break;
    }
    return Instance::Primary;
}

bool InvokeManager::listen(const QString &serverName)
{
    // The channel is made once; a second listen reuses it, so deliver is never connected twice.
    if (!m_channel) {
        m_channel = new InvokeChannel(this);
        connect(m_channel, &InvokeChannel::received, this, &InvokeManager::deliver);
    }
    if (m_channel->listen(serverName))
        return true;
    std::fprintf(stderr, "kestrova: cannot listen on %s: %s\n", qPrintable(serverName),
                 qPrintable(m_channel->errorString()));
    return false;
}

void InvokeManager::deliver(const InvokeRequest &request)
{
    // A request for a pooled card stops the countdown that would quit it.
    m_poolTimer->stop();
    // m_window is a QPointer, so a window already destroyed is simply skipped.
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
    emit invoked(request);
}

void InvokeManager::sendCardDone(const CardDoneMessage &message)
{
    if (m_window)
        m_window->hide();
    // cardPooled and the timer start are deferred to the event loop, so they run after the caller
    // of sendCardDone has returned. message is captured by value for that later call.
    QTimer::singleShot(0, this, [this, message]() {
        emit cardPooled(message);
        // A timeout of 0 or less leaves the card pooled until the next request.
        if (m_poolTimeoutMs > 0)
            m_poolTimer->start(m_poolTimeoutMs);
    });
}
