#pragma once

#include <QString>
#include <QVariant>

// Display texts are shown as plain printable ASCII: mis-decoded UTF-8 is
// repaired, accented letters and typographic marks transliterated, the rest
// dropped, white space collapsed.
QString toPureAscii(const QString &text);

// A cleaned copy of a variant tree: strings in lists always, strings in maps
// only under the display-text keys (name, description, category, title, message).
QVariant sanitizeVariantAscii(const QVariant &value);

// The same cleaning applied while a catalog document is parsed; false when
// the bytes (after a byte-order mark) are not a JSON object.
bool parseSanitizedCatalog(const QByteArray &bytes, QVariantMap *document);
