#include "platform/invokemanager.h"

#include <QCoreApplication>

InvokeManager::InvokeManager(QObject *parent)
    : InvokeManager(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList(),
                    parent)
{
}

InvokeManager::InvokeManager(const QStringList &arguments, QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<InvokeRequest>();
    qRegisterMetaType<CardDoneMessage>();
    bool card = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("--card"))
            card = true;
        else if (arg == QLatin1String("--action") && hasValue)
            m_startupRequest.action = arguments.at(++i);
        else if (arg == QLatin1String("--target") && hasValue)
            m_startupRequest.target = arguments.at(++i);
        else if (arg == QLatin1String("--mime") && hasValue)
            m_startupRequest.mimeType = arguments.at(++i);
        else if (!arg.startsWith(QLatin1String("--")))
            m_startupRequest.uri = arg;
    }
    if (card)
        m_startupMode = InvokeCard;
    else if (hasStartupRequest())
        m_startupMode = InvokeApplication;
}
