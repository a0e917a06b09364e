#pragma once

// Every wait of the installed-app scan, in milliseconds; tests shorten them.
struct InstalledWaits
{
    int unzipMs = 5000;          // one `unzip -p` of a package manifest
    int elevStartMs = 2000;      // an elevation program must start within this
    int versionRunMs = 25000;    // the version script may run this long
    int probeRunMs = 15000;      // the sandbox probe script may run this long
    int markerPollMs = 100;      // pause between two checks for a completion marker
    int versionMarkerChecks = 50;
    int probeMarkerChecks = 15;
    int rescanSoonFirstMs = 4000;   // refreshSoon: first rescan after an install
    int rescanSoonSecondMs = 10000; // and the second, for slow installers
};
