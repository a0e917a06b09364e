#include "issues/fileentry.h"

#include "issues/issuetext.h"

QVariantMap fileEntryMap(const QFileInfo &info)
{
    return {
        {QStringLiteral("name"), info.fileName()},
        {QStringLiteral("path"), info.absoluteFilePath()},
        {QStringLiteral("bytes"), info.size()},
        {QStringLiteral("sizeLabel"), issuetext::formatBytes(info.size())},
    };
}
