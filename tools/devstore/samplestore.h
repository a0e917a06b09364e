#pragma once

#include <QString>

// Makes sure dir holds a store to serve. An empty dir, or one holding an older
// generated sample store, gets the sample store: catalog.json (with
// "{{origin}}" where the serving origin goes), log-map.json, real packages in
// bars/ (the catalog builds plus older builds for the update demo), icons/ and
// screenshots/<app id>/. A store that was not generated is left as it is, and
// a non-empty folder without catalog.json is refused.
bool ensureSampleStore(const QString &dir, QString *error);
