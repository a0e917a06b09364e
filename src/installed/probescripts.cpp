/*
 * Builds the shell text that runs with elevated rights: a version script that copies manifests out
 * of /apps folders, and a probe script that lists sandbox and install folders and reports each
 * token as LIVE or DEAD. The quoting helpers keep paths as single shell words, and writeScriptFile
 * stores the text as an executable file. Each script writes its results before its completion
 * marker, so a caller that waits for the marker can read them afterwards.
 */
#include "installed/probescripts.h"

#include "installed/installedapps.h"

#include <QFile>
#include <QRegularExpression>

QString shellQuote(const QString &text)
{
    QString quoted = text;
    // Inside single quotes only ' needs care: each becomes '\'' (close, escaped quote, reopen), so
    // it's is written 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString shellWord(const QString &text)
{
    // Text made only of these characters is left bare; anything else, including an empty string,
    // goes through shellQuote.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+,:@%-]+$"));
    return plain.match(text).hasMatch() ? text : shellQuote(text);
}

QString scriptCommandLine(const QString &scriptPath)
{
    return QStringLiteral("/bin/sh \"%1\"").arg(scriptPath);
}

QString versionScriptText(const QString &workDir, const QString &appsDir,
                          const QStringList &folders)
{
    // The work dir is quoted once into X, and later lines use "$X" without further quoting.
    QStringList lines{QStringLiteral("#!/bin/sh"), QStringLiteral("X=") + shellQuote(workDir),
                      QStringLiteral("mkdir -p \"$X\"")};
    for (int n = 0; n < folders.size(); ++n) {
        // Folder n gets slot n, so the caller maps <workDir>/<n>/f back to folders.at(n).
        const QString folder = appsDir + QLatin1Char('/') + folders.at(n);
        const QString slot = QString::number(n);
        // The top-level manifest is tried before the native one; "|| true" keeps a missing
        // manifest from failing the script, and chmod 666 makes the copy readable and writable by
        // everyone.
        lines << QStringLiteral("mkdir -p \"$X/%1\"").arg(slot)
              << QStringLiteral("cp %1 \"$X/%3/f\" 2>/dev/null || cp %2 \"$X/%3/f\" 2>/dev/null || true")
                     .arg(shellQuote(folder + QStringLiteral("/META-INF/MANIFEST.MF")),
                          shellQuote(folder + QStringLiteral("/native/META-INF/MANIFEST.MF")), slot)
              << QStringLiteral("chmod 666 \"$X/%1/f\" 2>/dev/null || true").arg(slot);
    }
    // The marker d is written after every copy, so its presence means all slots are done.
    lines << QStringLiteral("echo 1 > \"$X/d\"") << QStringLiteral("chmod 666 \"$X/d\" 2>/dev/null || true")
          << QStringLiteral("exit 0");
    return lines.join(QLatin1Char('\n'));
}

namespace {
// One token: live when one of its folders has entries, or its name shows in LIST.
QString tokenProbeLine(const QString &token, const QString &appdata, const QString &apps)
{
    // The token is single-quoted into tok; a folder makes it live when ls -A counts at least one
    // entry, and the case guard ignores a count that is not a plain number. With no such folder, a
    // fixed-string grep for the token in LIST can still make it live. Exactly one line per token
    // goes to OUT.
    return QStringLiteral(
               "tok=%1; live=0; "
               "for p in %2/\"$tok\"/app/native %2/\"$tok\" %3/\"$tok\"/app/native %3/\"$tok\"; do "
               "if [ -d \"$p\" ]; then n=$(ls -A \"$p\" 2>/dev/null | wc -l | tr -d ' '); "
               "case \"$n\" in ''|*[!0-9]*) ;; *) if [ \"$n\" -gt 0 ]; then live=1; break; fi ;; esac; "
               "fi; done; "
               "if [ \"$live\" = 0 ] && [ -e \"$LIST\" ] && grep -qF -- \"$tok\" \"$LIST\"; then live=1; fi; "
               "if [ \"$live\" = 1 ]; then echo \"LIVE $tok\" >> \"$OUT\"; "
               "else echo \"DEAD $tok\" >> \"$OUT\"; fi")
        .arg(shellQuote(token), shellWord(appdata), shellWord(apps));
}
} // namespace

QString probeScriptText(const ProbeScriptPaths &paths, const QStringList &tokens)
{
    const QString appdata = shellWord(paths.appdata);
    const QString apps = shellWord(paths.apps);
    // Removing OUT, LIST and DONE first keeps leftovers of an earlier run from being read as this
    // run's result.
    QStringList lines{QStringLiteral("#!/bin/sh"),
                      QStringLiteral("OUT=") + shellQuote(paths.out),
                      QStringLiteral("LIST=") + shellQuote(paths.list),
                      QStringLiteral("DONE=") + shellQuote(paths.done),
                      QStringLiteral("rm -f \"$OUT\" \"$LIST\" \"$DONE\""),
                      QStringLiteral(": > \"$OUT\""),
                      QStringLiteral("if [ -d %1 ]; then").arg(appdata),
                      QStringLiteral("  ls -1 %1 > \"$LIST\" 2>/dev/null").arg(appdata),
                      QStringLiteral("  echo LIST_OK >> \"$OUT\""),
                      QStringLiteral("else"),
                      QStringLiteral("  echo LIST_MISSING >> \"$OUT\""),
                      QStringLiteral("fi"),
                      QStringLiteral("if [ -d %1 ]; then").arg(apps),
                      QStringLiteral("  ls -1 %1 >> \"$LIST\" 2>/dev/null").arg(apps),
                      QStringLiteral("  echo APPS_OK >> \"$OUT\""),
                      QStringLiteral("fi")};
    // A token that isSafeToken rejects gets no line, so it never appears in the output.
    for (const QString &token : tokens) {
        if (InstalledApps::isSafeToken(token))
            lines << tokenProbeLine(token, paths.appdata, paths.apps);
    }
    // PROBE_DONE goes into OUT before DONE is created, so once the marker exists the result file
    // is complete.
    lines << QStringLiteral("echo PROBE_DONE >> \"$OUT\"")
          << QStringLiteral("echo PROBE_DONE > \"$DONE\"")
          << QStringLiteral("chmod 666 \"$OUT\" \"$LIST\" \"$DONE\" 2>/dev/null || true");
    return lines.join(QLatin1Char('\n'));
}

bool writeScriptFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when every byte was written and the permissions were set; a short write leaves a
    // truncated file behind.
    const QByteArray bytes = text.toUtf8() + '\n';
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                               | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                               | QFileDevice::ExeGroup | QFileDevice::ReadOther
                               | QFileDevice::ExeOther);
}
