/*
 * Reduces display texts to printable ASCII and applies that to parsed JSON trees. toPureAscii
 * returns already clean text as it is. Otherwise it first tries to repair mis-decoded UTF-8, then
 * in one pass maps each character to itself, a space, a transliteration or nothing.
 * sanitizeInPlace walks lists and maps recursively, cleaning every string in a list but a string
 * in a map only under the display-text keys. It runs on a copy in sanitizeVariantAscii and
 * directly on a freshly parsed catalog in parseSanitizedCatalog.
 */
#include "catalog/asciitext.h"

#include "platform/jsondataaccess.h"

#include <algorithm>

namespace {

// Keys are compared exactly, so "Name" or "NAME" is left alone.
const char *const kTextKeys[] = {"name", "description", "category", "title", "message"};

// Transliteration of the characters outside printable ASCII that keep a
// meaning; 0 means "drop".
char transliterate(char16_t c)
{
    // Each UTF-16 unit is looked at alone, so characters outside these tables, including each half
    // of a surrogate pair, return 0 and are dropped.
    if (c >= 0x00C0 && c <= 0x00C6) return 'A';
    if (c >= 0x00C8 && c <= 0x00CB) return 'E';
    if (c >= 0x00CC && c <= 0x00CF) return 'I';
    if (c >= 0x00D2 && c <= 0x00D6) return 'O';
    if (c >= 0x00D9 && c <= 0x00DC) return 'U';
    if (c >= 0x00E0 && c <= 0x00E6) return 'a';
    if (c >= 0x00E8 && c <= 0x00EB) return 'e';
    if (c >= 0x00EC && c <= 0x00EF) return 'i';
    if (c >= 0x00F2 && c <= 0x00F6) return 'o';
    if (c >= 0x00F9 && c <= 0x00FC) return 'u';
    switch (c) {
    case 0x00C7: case 0x010C: return 'C';
    case 0x00D0: case 0x010E: return 'D';
    case 0x011A: return 'E';
    case 0x0139: case 0x013D: return 'L';
    case 0x00D1: case 0x0147: return 'N';
    case 0x00D8: return 'O';
    case 0x0158: return 'R';
    case 0x0160: return 'S';
    case 0x0164: return 'T';
    case 0x016E: return 'U';
    case 0x00DD: return 'Y';
    case 0x017D: return 'Z';
    case 0x00E7: case 0x010D: return 'c';
    case 0x00F0: case 0x010F: return 'd';
    case 0x011B: return 'e';
    case 0x013A: case 0x013E: return 'l';
    case 0x00F1: case 0x0148: return 'n';
    case 0x00F8: return 'o';
    case 0x0159: return 'r';
    case 0x00DF: case 0x0161: return 's';
    case 0x0165: return 't';
    case 0x016F: return 'u';
    case 0x00FD: case 0x00FF: return 'y';
    case 0x017E: return 'z';
    // These become spaces, which toPureAscii then collapses with neighbouring white space and
    // trims at the ends.
    case 0x00A0: case 0x00A9: case 0x00AE: case 0x2122: return ' ';
    case 0x2013: case 0x2014: return '-';
    case 0x2018: case 0x2019: return '\'';
    case 0x201C: case 0x201D: return '"';
    case 0x2026: return '.';
    case 0x00B7: return '|';
    case 0x2022: return '*';
    default: return 0;
    }
}

// Texts that hold the Latin-1 reading of a UTF-8 lead byte were decoded
// with the wrong charset somewhere upstream.
QString repairMisdecodedUtf8(const QString &text)
{
    // A genuine accented letter in this range can also trigger the attempt; the later check keeps
    // the original when the bytes are not valid UTF-8.
    const bool suspicious = std::any_of(text.begin(), text.end(), [](QChar qc) {
        const char16_t c = qc.unicode();
        return (c >= 0x00C2 && c <= 0x00C7) || c == 0x00E2;
    });
    if (!suspicious)
        return text;
    // Each character is re-encoded as its Latin-1 byte and the bytes are read as UTF-8; e.g.
    // U+00C3 U+00A9 becomes the single character U+00E9.
    const QString repaired = QString::fromUtf8(text.toLatin1());
    // A replacement character means the bytes were not valid UTF-8, so the text is returned
    // unrepaired.
    if (repaired.isEmpty() || repaired.contains(QChar(0xFFFD)))
        return text;
    return repaired;
}

bool isTextKey(const QString &key)
{
    for (const char *k : kTextKeys) {
        if (key == QLatin1String(k))
            return true;
    }
    return false;
}

// Plain printable ASCII with single inner spaces needs no work.
bool isAlreadyClean(const QString &text)
{
    if (text.isEmpty())
        return true;
    // A leading or trailing space needs trimming, so the text takes the full pass.
    if (text.front() == QLatin1Char(' ') || text.back() == QLatin1Char(' '))
        return false;
    char16_t previous = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Control characters, anything above '~', and a double space all send the text through the
        // full pass.
        if (c < 0x20 || c > 0x7E || (c == ' ' && previous == ' '))
            return false;
        previous = c;
    }
    return true;
}

} // namespace

QString toPureAscii(const QString &text)
{
    if (isAlreadyClean(text))
        return text;
    const QString source = repairMisdecodedUtf8(text);
    // One pass: keep, map or drop each character, collapsing white space
    // and trimming both ends as we go.
    QString out(source.size(), Qt::Uninitialized);
    // Writing through a raw pointer stays within the preallocated size, because output never
    // outgrows input. Each written space stands for at least one earlier white-space character
    // that wrote nothing, and each other write stands for one input character.
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    char16_t *end = begin;
    bool pendingSpace = false;
    for (const QChar qc : source) {
        const char16_t c = qc.unicode();
        char16_t ascii = 0;
        if (c > 0x20 && c <= 0x7E)
            ascii = c;
        else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            ascii = ' ';
        else
            ascii = char16_t(transliterate(c));
        if (ascii == ' ') {
            // A space is only pending once something has been written, which trims the start, and
            // a trailing pending space is never written, which trims the end; e.g. "  a \t b "
            // gives "a b".
            pendingSpace = end != begin;
        } else if (ascii != 0) {
            if (pendingSpace)
                *end++ = ' ';
            pendingSpace = false;
            *end++ = ascii;
        }
    }
    // Drops the unused tail of the preallocated buffer, and also the whole buffer when every
    // character was dropped.
    out.truncate(int(end - begin));
    return out;
}

namespace {
// Cleans a tree this code owns alone, so no map or list is copied.
void sanitizeInPlace(QVariant &value)
{
    // Writing through data() detaches the variant's shared payload, so only this tree changes.
    switch (value.typeId()) {
    case QMetaType::QString: {
        QString *text = static_cast<QString *>(value.data());
        *text = toPureAscii(*text);
        break;
    }
    case QMetaType::QVariantList: {
        QVariantList *list = static_cast<QVariantList *>(value.data());
        for (QVariant &item : *list)
            sanitizeInPlace(item);
        break;
    }
    case QMetaType::QVariantMap: {
        QVariantMap *map = static_cast<QVariantMap *>(value.data());
        for (auto it = map->begin(); it != map->end(); ++it) {
            // Non-string values are always walked, so nested lists and maps under any key are
            // reached. Strings under keys that are not display texts are kept unchanged.
            if (it.value().typeId() != QMetaType::QString)
                sanitizeInPlace(it.value());
            else if (isTextKey(it.key()))
                sanitizeInPlace(it.value());
        }
        break;
    }
    default:
        break;
    }
}
} // namespace

QVariant sanitizeVariantAscii(const QVariant &value)
{
    // The copy is what gets cleaned, so the caller's tree keeps its original strings.
    QVariant copy = value;
    sanitizeInPlace(copy);
    return copy;
}

bool parseSanitizedCatalog(const QByteArray &bytes, QVariantMap *document)
{
    JsonDataAccess jda;
    // A leading byte-order mark is stripped before parsing.
    QVariant root = jda.loadFromBuffer(json::withoutBom(bytes));
    // A parse error or a top-level array or scalar is rejected before any cleaning, and document
    // is left unchanged.
    if (jda.hasError() || root.typeId() != QMetaType::QVariantMap)
        return false;
    sanitizeInPlace(root);
    *document = root.toMap();
    return true;
}
