// Confirms candidate packages live through a probe of their sandbox and
// install folders run with elevated rights.
#include "installed/installedapps.h"

#include "installed/elevatedrun.h"
#include "installed/probescripts.h"
#include "installed/proberesult.h"
#include "platform/devicepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char kSelfPackageId[] = "com.fernquarry.kestrova";

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

bool namesShowFolder(const QStringList &names, const QString &folder)
{
    for (const QString &name : names) {
        if (name == folder || InstalledApps::folderMatchesToken(name, folder))
            return true;
    }
    return false;
}

bool namesShowToken(const QStringList &names, const QString &token)
{
    for (const QString &name : names) {
        if (InstalledApps::folderMatchesToken(name, token))
            return true;
    }
    return false;
}
} // namespace

QString InstalledApps::selfSandboxFolder() const
{
    // Tries the program folder, the app home and the working directory in that order; the first
    // path with an /appdata/ segment gives the folder name right after it.
    for (const QString &path : {programFolder(), appHomePath(), QDir::currentPath()}) {
        const QString clean = QDir::cleanPath(path);
        const qsizetype at = clean.indexOf(QLatin1String("/appdata/"));
        if (at < 0)
            continue;
        // 9 is the length of "/appdata/", and section keeps only the next path part, so
        // ".../appdata/abc.def/app/native" gives "abc.def".
        const QString folder = clean.mid(at + 9).section(QLatin1Char('/'), 0, 0);
        if (!folder.isEmpty())
            return folder;
    }
    return QString();
}

// Writes and runs the probe script with elevated rights, reads its result and folder list, then
// judges whether the run can be believed. live and names are cleared first; false means the run
// could not be validated, not that packages are dead.
bool InstalledApps::probeSandboxesViaSharedFile(const QStringList &tokens, QMap<QString, bool> *live,
                                                QStringList *names)
{
    if (!live)
        return false;
    live->clear();
    if (names)
        names->clear();

    const QString service = kestrovaDir();
    ProbeScriptPaths paths;
    paths.out = service + QStringLiteral("/sandbox-probe.out");
    paths.list = service + QStringLiteral("/appdata-list.out");
    paths.done = service + QStringLiteral("/sandbox-probe.done");
    paths.appdata = devicePath(QStringLiteral("/accounts/1000/appdata"));
    paths.apps = devicePath(QStringLiteral("/apps"));
    // Old result files are removed so a failed run cannot leave earlier output to be read as new.
    for (const QString &stale : {paths.out, paths.list, paths.done})
        QFile::remove(stale);

    const QString script = service + QStringLiteral("/probe_sandboxes.sh");
    if (!writeScriptFile(script, probeScriptText(paths, tokens))) {
        note(QStringLiteral("probe script write FAIL: %1").arg(script));
        return false;
    }
    note(QStringLiteral("probe: script=%1").arg(script));

    ElevatedRun run;
    run.programs = qexecCandidates();
    run.scriptPath = script;
    run.marker = paths.done;
    run.staleFiles = {paths.out};
    run.startMs = m_waits.elevStartMs;
    run.runMs = m_waits.probeRunMs;
    run.pollMs = m_waits.markerPollMs;
    run.markerChecks = m_waits.probeMarkerChecks;
    run.note = [this](const QString &text) { note(text); };
    const QString usedNow = runScriptElevated(run);
    // m_elevUsed keeps the last program that worked; a failed run leaves the earlier value.
    if (!usedNow.isEmpty())
        m_elevUsed = usedNow;
    note(QStringLiteral("probe: elevated launch %1 (qexec=%2)")
             .arg(usedNow.isEmpty() ? QStringLiteral("fail") : QStringLiteral("ok"),
                  m_elevUsed.isEmpty() ? QStringLiteral("?") : m_elevUsed));

    // Without a result file the script never ran far enough to report anything.
    if (!QFileInfo::exists(paths.out)) {
        note(QStringLiteral("probe: no result file written \u2014 elev failed"));
        return false;
    }
    QFile outFile(paths.out);
    if (!outFile.open(QIODevice::ReadOnly)) {
        note(QStringLiteral("probe: result file unreadable"));
        return false;
    }
    const QString text = QString::fromUtf8(outFile.readAll());
    const ProbeResult result = parseProbeResult(text);
    *live = result.live;
    note(QStringLiteral("probe file: %1 LIVE lines, %2 DEAD lines, bytes=%3")
             .arg(result.liveLines).arg(result.deadLines).arg(text.size()));
    // At most 400 characters, with line feeds shown as |, keep the log entry on one line.
    note(QStringLiteral("probe snippet: %1").arg(text.left(400).replace(QLatin1Char('\n'), QLatin1Char('|'))));

    if (names) {
        QFile listFile(paths.list);
        if (listFile.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(listFile.readAll()).split(QLatin1Char('\n'))) {
                if (!line.trimmed().isEmpty())
                    names->append(line.trimmed());
            }
            note(QStringLiteral("appdata/apps list: %1 names").arg(names->size()));
        }
    }

    const QString self = selfSandboxFolder();
    note(QStringLiteral("self sandbox folder: %1").arg(self.isEmpty() ? QStringLiteral("(unknown)") : self));
    // Checks whether this program's own sandbox folder shows in the listing or contains a token
    // reported live.
    bool selfEvidence = names && !self.isEmpty() && namesShowFolder(*names, self);
    for (auto it = live->constBegin(); !selfEvidence && !self.isEmpty() && it != live->constEnd(); ++it)
        selfEvidence = it.value() && folderMatchesToken(self, it.key());
    if (QFileInfo(programFolder()).isDir()) {
        selfEvidence = true;
        note(QStringLiteral("self app dir exists: %1").arg(programFolder()));
    }

    // Without PROBE_DONE the script did not finish, so the run is rejected even though live was
    // filled.
    if (!result.complete) {
        note(QStringLiteral("probe: incomplete result (no PROBE_DONE)"));
        return false;
    }
    // With a known own folder and a non-empty listing, the run is believed when the own folder is
    // listed or at least one token is live.
    if (!self.isEmpty() && names && !names->isEmpty()) {
        const bool listed = namesShowFolder(*names, self);
        note(QStringLiteral("self listed in appdata dump: %1").arg(yesNo(listed)));
        if (listed || result.liveLines > 0)
            return true;
        note(QStringLiteral("probe: self not in list and 0 LIVE \u2014 treating as failed"));
        return false;
    }
    // Otherwise it needs a LIVE line, or own evidence plus a DEAD line; 0 LIVE and 3 DEAD lines
    // pass only with selfEvidence.
    if (result.liveLines > 0 || (selfEvidence && result.deadLines > 0))
        return true;
    note(QStringLiteral("probe: could not validate elev results"));
    return false;
}

// Probes the tokens of all candidates and indexes the live ones with source "sandbox". A candidate
// is live through a LIVE probe line, through its token showing in a listed folder name, or by
// being this program's own package.
void InstalledApps::confirmLivePackages(const PkgMap &candidates)
{
    QStringList tokens;
    // Each token that passes isSafeToken is sent once, even when several candidates share it.
    for (const Pkg &pkg : candidates) {
        if (isSafeToken(pkg.packageIdToken) && !tokens.contains(pkg.packageIdToken))
            tokens << pkg.packageIdToken;
    }
    const QString self = selfSandboxFolder();
    note(QStringLiteral("self: folder=%1 appDir=%2 home=%3")
             .arg(self.isEmpty() ? QStringLiteral("?") : self, programFolder(), appHomePath()));

    QMap<QString, bool> live;
    QStringList names;
    const bool probeOk = probeSandboxesViaSharedFile(tokens, &live, &names);
    if (!probeOk) {
        note(QStringLiteral("WARN: sandbox probe infrastructure failed \u2014 not marking all dead"));
        note(QStringLiteral("WARN: leaving installed set empty rather than trusting BAR residue"));
    }

    int liveCount = 0, deadCount = 0, unknownCount = 0, noTokenCount = 0;
    for (auto it = candidates.constBegin(); it != candidates.constEnd(); ++it) {
        const Pkg &pkg = it.value();
        const QString &token = pkg.packageIdToken;
        if (!isSafeToken(token)) {
            note(QStringLiteral("probe SKIP %1 \u2014 no safe token").arg(pkg.packageId));
            ++noTokenCount;
            continue;
        }
        QString reason = QStringLiteral("unknown");
        bool isLive = false;
        if (live.contains(token)) {
            isLive = live.value(token);
            reason = isLive ? QStringLiteral("probe-live") : QStringLiteral("probe-dead");
        }
        // The folder listing can overturn a DEAD or missing probe line: any listed name containing
        // the token makes the candidate live.
        if (!isLive && !names.isEmpty()) {
            if (namesShowToken(names, token)) {
                reason = QStringLiteral("dir-list");
                isLive = true;
            } else if (live.contains(token) && !live.value(token)) {
                reason = QStringLiteral("dir-list-miss");
            }
        }
        // The running program counts as installed even when the probe missed it.
        if (!isLive && pkg.packageId == QLatin1String(kSelfPackageId)) {
            reason = QStringLiteral("self-running");
            isLive = true;
        }

        if (isLive) {
            indexLive(pkg.packageId, pkg.version, token, QStringLiteral("sandbox"), QString());
            note(QStringLiteral("LIVE %1 v=%2 token=%3 via=%4")
                     .arg(pkg.packageId, pkg.version.isEmpty() ? QStringLiteral("?") : pkg.version, token, reason));
            ++liveCount;
        } else if (probeOk || !names.isEmpty()) {
            m_recentInstalls.remove(it.key());
            note(QStringLiteral("DEAD %1 token=%2 via=%3").arg(pkg.packageId, token, reason));
            ++deadCount;
        } else {
            note(QStringLiteral("UNKNOWN %1 token=%2 (probe failed)").arg(pkg.packageId, token));
            ++unknownCount;
        }
    }
    note(QStringLiteral("summary: candidates=%1 live=%2 dead=%3 unknown=%4 no-token=%5 probeOk=%6")
             .arg(QString::number(candidates.size()), QString::number(liveCount), QString::number(deadCount),
                  QString::number(unknownCount), QString::number(noTokenCount), yesNo(probeOk)));
}
