// Whole catalog documents: parsed, cleaned to ASCII, applied and queried.
#include "catalog/asciitext.h"
#include "catalog/catalog.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_catalog";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Catalog catalog;

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QVariantMap document;
    if (parseSanitizedCatalog(bytes, &document)) {
        catalog.applyCatalog(document);
        catalog.search(QStringLiteral("a"));
        catalog.editorPicks();
        for (const QVariant &app : catalog.apps()) {
            const QString id = app.toMap().value(QStringLiteral("id")).toString();
            catalog.downloadUrlFor(id);
            catalog.screenshotUrlList(id);
        }
    }
    toPureAscii(QString::fromUtf8(bytes));
    return 0;
}
