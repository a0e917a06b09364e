// Text rules that tell package ids, package-id tokens and folder names apart.
#include "installed/installedapps.h"

namespace {
const char *const kTokenPrefixes[] = {"testDev", "testRel", "testEE", "testEH", "gYABg"};
const char *const kSystemPrefixes[] = {"sys.", "com.rim.", "com.blackberry."};
} // namespace

// True when the text starts, ignoring letter case, with one of the token prefixes; such text
// counts as a token, never as a package name.
bool InstalledApps::tokenLooksLikePackageId(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const char *prefix : kTokenPrefixes) {
        if (text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool InstalledApps::looksLikePackageName(const QString &text)
{
    // A package name needs at least one dot and must not start like a token.
    return !text.isEmpty() && text.contains(QLatin1Char('.')) && !tokenLooksLikePackageId(text);
}

bool InstalledApps::isSafeToken(const QString &text)
{
    // Counted and tested by code point, so letters beyond the BMP count once.
    const QList<uint> codePoints = text.toUcs4();
    // Empty text or more than 128 code points is rejected; every code point must be a letter, a
    // digit, '_' or '-', which keeps tokens free of shell syntax when probeScriptText writes them
    // into a script.
    if (codePoints.isEmpty() || codePoints.size() > 128)
        return false;
    for (const uint c : codePoints) {
        if (!QChar::isLetter(c) && !QChar::isDigit(c) && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool InstalledApps::folderMatchesToken(const QString &folder, const QString &token)
{
    // Case-sensitive substring test; an empty folder or token never matches.
    return !folder.isEmpty() && !token.isEmpty() && folder.contains(token, Qt::CaseSensitive);
}

bool skipElevFolder(const QString &name)
{
    // Case-sensitive prefix test against the system prefixes.
    for (const char *prefix : kSystemPrefixes) {
        if (name.startsWith(QLatin1String(prefix), Qt::CaseSensitive))
            return true;
    }
    return false;
}
