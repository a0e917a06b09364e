/*
 * Builds a compact JSON catalog of appCount apps and a category list from a fixed-seed generator,
 * so every call with the same count returns the same bytes. Each app's fields come from its index
 * i, its name from two words drawn by the generator, and every 50th app also gets editor-pick
 * fields. The top-level object holds "categories" and "apps".
 */
#include "catalogfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>

QByteArray makeCatalogJson(int appCount)
{
    const QStringList categories = {"Fernquarry", "Games", "Tools", "Travel", "Office", "Media", "Social", "Health"};
    const QStringList words = {QString::fromUtf8("Café"), "Maps", QString::fromUtf8("Navigátor"), "Pro",
                               QString::fromUtf8("Über"), "Notes", QString::fromUtf8("Fotografía"), "Radio",
                               QString::fromUtf8("Čtečka"), "Weather", QString::fromUtf8("Señor"), "Chess"};
    // Fixed seed: the word draws, and so the names, repeat on every call.
    QRandomGenerator rng(42);
    QJsonArray apps;
    for (int i = 0; i < appCount; ++i) {
        // Two drawn words plus the index, e.g. "Maps Pro 7"; the index keeps names distinct even
        // when the words repeat.
        const QString name = words.at(rng.bounded(words.size())) + " " + words.at(rng.bounded(words.size()))
            + QString(" %1").arg(i);
        QJsonObject app;
        app["id"] = QString("app-%1").arg(i);
        app["name"] = name;
        app["description"] = name + QString::fromUtf8(" \u2014 the finest tool for your phone \u2013 fast, "
                                                      "light and free\u2026 Works offline; syncs when online.");
        // Categories cycle with the index: i = 9 gives 9 % 8 = 1, "Games".
        app["category"] = categories.at(i % categories.size());
        app["package_id"] = QString("com.example.app%1").arg(i);
        // i = 23 gives "1.3.2" (23 % 10, 23 % 7).
        app["version"] = QString("1.%1.%2").arg(i % 10).arg(i % 7);
        app["build_id"] = 100 + i;
        app["size_bytes"] = qint64(1000000) + i * 977;
        // Sixty-four copies of one letter from a to f; i = 7 gives 'b'.
        app["sha256"] = QString(64, QChar('a' + i % 6));
        app["filename"] = QString("app%1.bar").arg(i);
        app["download_path"] = QString("/bars/app%1.bar").arg(i);
        app["icon_path"] = QString("/icons/app-%1.png").arg(i);
        app["screenshot_urls"] = QJsonArray{QString("/screenshots/app-%1-1.png").arg(i),
                                            QString("/screenshots/app-%1-2.png").arg(i)};
        app["tags"] = QJsonArray{i % 3 == 0 ? "Android" : "Native", "Popular"};
        // Indices 0, 50, 100, …, so 5000 apps carry 100 picks.
        if (i % 50 == 0) {
            app["editor_pick"] = true;
            app["editor_pick_rank"] = i % 7;
            app["editor_pick_blurb"] = QString::fromUtf8("Our pick \u2014 try it");
        }
        apps.append(app);
    }
    QJsonArray cats;
    for (const QString &c : categories)
        cats.append(QJsonObject{{"id", c}, {"title", c}});
    return QJsonDocument(QJsonObject{{"categories", cats}, {"apps", apps}}).toJson(QJsonDocument::Compact);
}
