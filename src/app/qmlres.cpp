#include "app/qmlres.h"

#include "platform/devicepaths.h"

#include <QDebug>

namespace {
const QString kQrc = QStringLiteral("qrc:///");
const QString kAsset = QStringLiteral("asset:///");
} // namespace

namespace qmlres {

QString qrcUrlFor(const QString &url)
{
    if (url.startsWith(kQrc))
        return url;
    if (url.startsWith(kAsset))
        return kQrc + url.mid(kAsset.size());
    return kQrc + url;
}

QString assetUrlFor(const QString &url)
{
    if (url.startsWith(kAsset))
        return url;
    if (url.startsWith(kQrc))
        return kAsset + url.mid(kQrc.size());
    return kAsset + url;
}

void noteScene(int source)
{
    // Any other value, such as -1 when no source loaded, writes nothing.
    if (source == 0)
        qDebug("qml: compiled-in (qrc)");
    else if (source == 1)
        qDebug("qml: assets/ on disk");
}

QUrl loadableUrl(const QString &url)
{
    if (url.startsWith(kAsset))
        return QUrl::fromLocalFile(assetPath(url.mid(kAsset.size())));
    if (url.startsWith(kQrc))
        return QUrl(QStringLiteral("qrc:/") + url.mid(kQrc.size()));
    return QUrl(url);
}

} // namespace qmlres
