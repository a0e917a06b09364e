import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The full store screen: a navigation stack whose root is the home page.
// The screen reaches the services only through the published context
// properties and subscribes to their signals in one place (the Connections
// at the end).
Item {
    id: nav
    objectName: "nav"

    Material.theme: Material.Dark
    Material.primary: _accent
    Material.accent: _accent

    // Layout, from the published screen size.
    property int screenW: _screenWidth
    property int screenH: _screenHeight
    property string accent: _accent
    property bool wideLayout: screenW >= 1100
    property int featuredCardW: wideLayout ? Math.floor(screenW / 2) : screenW - 80
    property int featuredCardH: wideLayout ? 156 : 100
    property int featuredListH: featuredCardH + 16
    property int appRowH: wideLayout ? 180 : 118
    property real appRowAspect: (screenW - 12) / appRowH
    property int actionColW: wideLayout ? 240 : 180
    property int listIconSize: wideLayout ? 104 : 88
    property int categoryRowH: wideLayout ? 132 : 136
    property int categoryCellGap: 6
    property real categoryAspect: ((screenW - 18) / 2.0) / (categoryRowH + categoryCellGap)

    // The platform's relative font sizes, in pixels for this screen.
    property real fontScale: wideLayout ? 1.3 : 1.0
    property var fonts: ({
        xxs: Math.round(18 * fontScale), xs: Math.round(21 * fontScale),
        s: Math.round(25 * fontScale), m: Math.round(30 * fontScale),
        l: Math.round(38 * fontScale), xl: Math.round(46 * fontScale)
    })

    // Navigation and list state.
    property string currentCategoryId: ""
    property string updatesCategoryId: "__updates__"
    property string currentCategoryTitle: ""
    property bool appsPagePushed: false
    property bool aboutPagePushed: false
    property bool detailPagePushed: false
    property bool shotViewerPushed: false
    property int homeCategoryCount: 0
    property int categoryAppCount: 0
    property int searchResultCount: 0
    property int queueItemCount: 0
    property int editorPickCount: 0
    property string homeSearchQuery: ""
    property bool catalogLoading: _catalog.busy && _catalog.appCount === 0
    property bool catalogUpdating: _catalog.busy && _catalog.appCount > 0
    property bool clientUpdateAvail: _catalog.updateAvailable
    onClientUpdateAvailChanged: if (clientUpdateAvail) promptClientUpdate()

    // App-menu state, shared with the report sheet.
    property string actionAppId: ""
    property string actionAppName: ""
    property string actionAppVersion: ""
    property string actionInstalledVersion: ""
    property string actionPackageId: ""
    property bool actionHasUpdate: false
    property int attachCount: 0
    property bool reportFilling: false
    property var appMenuRow: ({})

    // Detail page state.
    property string detailAppId: ""
    property string detailName: ""
    property string detailDescription: ""
    property string detailVersion: ""
    property string detailInstalledVersion: ""
    property string detailMetaLine: ""
    property string detailPackageId: ""
    property string detailIconPath: ""
    property string detailAction: ""
    property string detailActionLabel: ""
    property string detailActionColor: ""
    property string detailCategory: ""
    property int detailBuildId: 0
    property bool detailAndroid: false
    property bool detailIsFernquarry: false
    property int detailShotCount: 0
    property int shotW: wideLayout ? 420 : 260
    property int shotH: shotW

    // Screenshot viewer state.
    property int shotViewerIndex: 0
    property int shotDragX: 0
    property int shotLastX: 0
    property bool shotDragging: false

    // Pages built from components, and the views inside them.
    property alias stack: navStack
    property Item appsPageItem: null
    property Item appsListView: null
    property Item detailPageItem: null
    property Item detailScrollView: null
    property Item shotViewerItem: null
    property Item shotListView: null
    property Item aboutPageItem: null
    property var localInstallSheet: null

    ListModel { id: categoryModel; objectName: "categoryModel" }
    ListModel { id: appModel; objectName: "appModel" }
    ListModel { id: searchAppModel; objectName: "searchAppModel" }
    ListModel { id: editorPickModel; objectName: "editorPickModel" }
    ListModel { id: queueModel; objectName: "queueModel" }
    ListModel { id: detailShotModel; objectName: "detailShotModel" }

    function imageUrl(name) { return Qt.resolvedUrl("images/" + name); }

    function textOf(v) { return (v === undefined || v === null) ? "" : String(v); }

    function isTrue(v) { return v === true || v === 1 || v === "true"; }

    function showToast(message) { toast.show(message); }

    // ---------------------------------------------------------------- lists

    function qmlListLength(list) {
        if (list === undefined || list === null)
            return 0;
        if (typeof list.length === "number")
            return list.length;
        var n = 0;
        while (n < 5000 && list[n] !== undefined && list[n] !== null)
            ++n;
        return n;
    }

    // ---------------------------------------------------------------- rows

    function formatSize(bytes) {
        var b = Number(bytes) || 0;
        if (b >= 1048576)
            return String(Math.round(b / 104857.6) / 10) + " MB";
        if (b >= 1024)
            return Math.round(b / 1024) + " KB";
        return b + " B";
    }

    function isAndroidApp(a) {
        if (!a)
            return false;
        if (a.android === true || a.android === 1 || a.android === "true")
            return true;
        var tags = a.tags;
        var n = qmlListLength(tags);
        for (var i = 0; i < n; ++i) {
            if (tags[i] === "Android")
                return true;
        }
        return false;
    }

    function isFernquarryApp(a) {
        return !!a && (a.source === "fernquarry" || a.category === "Fernquarry");
    }

    function pickBlurbOf(a) {
        var blurb = textOf(a.editor_pick_blurb);
        if (blurb === "")
            blurb = textOf(a.description);
        return blurb.length > 72 ? blurb.substring(0, 69) + "..." : blurb;
    }

    function rowMetaLine(version, installedVersion, sizeLabel) {
        var line = "v" + version;
        if (installedVersion !== "")
            line += " | on device " + installedVersion;
        return line + " | " + sizeLabel;
    }

    function resolveAction(appId, packageId, version, buildId, jobState) {
        if (jobState === "queued_download")
            return { action: "busy", label: "Queued", color: "purple" };
        if (jobState === "downloading")
            return { action: "busy", label: "Downloading", color: "purple" };
        if (jobState === "queued_install")
            return { action: "busy", label: "Queued", color: "purple" };
        if (jobState === "installing")
            return { action: "busy", label: "Installing", color: "purple" };
        if (jobState === "succeeded")
            return { action: "installed", label: "Installed", color: "green" };
        var store = _installed.storeAction(packageId, version, buildId);
        if (store === "installed")
            return { action: "installed", label: "Installed", color: "green" };
        if (jobState === "failed")
            return { action: "retry", label: "Retry", color: "red" };
        if (store === "update")
            return { action: "update", label: "Update", color: "purple" };
        return { action: "install", label: "Install", color: "purple" };
    }

    function listColor(name) {
        return name === "green" ? "#4CAF50" : name === "red" ? "#FF6B6B" : "#7B2CBF";
    }

    function featuredColor(name) {
        return name === "green" ? "#A4E86A" : "#E8D5FF";
    }

    function jobStateOf(id) {
        var state = id === "" ? "" : textOf(_installer.stateFor(id));
        return state === "" ? "idle" : state;
    }

    function appRowFromCatalog(a) {
        var id = textOf(a.id);
        var packageId = textOf(a.package_id);
        var version = (a.version === undefined || a.version === null) ? "0.0.0" : String(a.version);
        var buildId = parseInt(a.build_id, 10) || 0;
        var installedVersion = textOf(_installed.installedVersion(packageId));
        var state = jobStateOf(id);
        var act = resolveAction(id, packageId, version, buildId, state);
        var sizeLabel = formatSize(a.size_bytes);
        return {
            itemType: "item",
            id: id,
            name: textOf(a.name) === "" ? id : textOf(a.name),
            description: textOf(a.description),
            version: version,
            installedVersion: installedVersion,
            build_id: buildId,
            sizeLabel: sizeLabel,
            metaLine: rowMetaLine(version, installedVersion, sizeLabel),
            state: state,
            packageId: packageId,
            storeAction: act.action,
            actionLabel: act.label,
            actionColor: act.color,
            iconPath: id === "" ? "" : textOf(_catalog.iconLocalPath(id)),
            android: isAndroidApp(a),
            isFernquarry: isFernquarryApp(a),
            pickBlurb: pickBlurbOf(a),
            category: textOf(a.category),
            hasScreenshots: id !== "" && _catalog.hasScreenshots(id)
        };
    }

    // A plain copy of a model row, safe to keep after the model changes.
    function rowCopy(r) {
        if (!r)
            return null;
        return {
            itemType: r.itemType, id: textOf(r.id), name: textOf(r.name),
            description: textOf(r.description), version: textOf(r.version),
            installedVersion: textOf(r.installedVersion), build_id: r.build_id,
            sizeLabel: textOf(r.sizeLabel), metaLine: textOf(r.metaLine), state: textOf(r.state),
            packageId: textOf(r.packageId), storeAction: textOf(r.storeAction),
            actionLabel: textOf(r.actionLabel), actionColor: textOf(r.actionColor),
            iconPath: textOf(r.iconPath), android: r.android, isFernquarry: r.isFernquarry,
            pickBlurb: textOf(r.pickBlurb), category: textOf(r.category),
            hasScreenshots: r.hasScreenshots
        };
    }

    function rowHasScreenshots(data) {
        if (isTrue(data.hasScreenshots))
            return true;
        var id = textOf(data.id);
        return id !== "" && _catalog.hasScreenshots(id);
    }

    function performStoreAction(data) {
        if (!data || !data.id)
            return;
        var action = textOf(data.storeAction);
        if (action === "busy") {
            showToast("Already in queue");
            openQueueSheet();
            return;
        }
        if (action === "installed") {
            showToast("You have the latest version");
            return;
        }
        if (!_installer.canEnqueue(data.id)) {
            showToast("Already in queue");
            return;
        }
        _installer.enqueueInstall(data.id);
        refreshJobRows();
        showToast("Queued: " + (data.name ? data.name : data.id));
    }

    function handleAppTap(data) {
        if (!data || !data.id)
            return;
        if (rowHasScreenshots(data))
            openDetailPage(data);
        else
            performStoreAction(data);
    }

    function shouldShowAppMenu(data) {
        if (!data || !isTrue(data.isFernquarry))
            return false;
        return data.storeAction === "installed" || data.storeAction === "update";
    }

    // A long press on a row or card: the app menu, for the maker's installed apps only.
    function openAppMenu(data) {
        if (!shouldShowAppMenu(data))
            return false;
        appMenuRow = rowCopy(data);
        appMenu.popup();
        return true;
    }

    function prepareAppAction(data) {
        actionAppId = textOf(data.id);
        actionAppName = textOf(data.name);
        actionAppVersion = textOf(data.version);
        actionInstalledVersion = textOf(data.installedVersion);
        actionPackageId = textOf(data.packageId);
        actionHasUpdate = data.storeAction === "update";
    }

    function startUpdateFromRow(data) {
        prepareAppAction(data);
        startUpdateForAction();
    }

    function reportFromRow(data) {
        prepareAppAction(data);
        openReportSheet();
    }

    function startUpdateForAction() {
        if (!actionHasUpdate) {
            showToast("You have the latest version");
            return;
        }
        if (actionAppId === "")
            return;
        if (!_installer.canEnqueue(actionAppId)) {
            showToast("Already in queue");
            return;
        }
        _installer.enqueueInstall(actionAppId);
        refreshJobRows();
        showToast("Queued: " + actionAppName);
    }

    function refreshModelRows(model) {
        for (var i = 0; i < model.count; ++i) {
            var r = model.get(i);
            var id = textOf(r.id);
            if (id === "")
                continue;
            var state = jobStateOf(id);
            var act = resolveAction(id, r.packageId, r.version, r.build_id, state);
            var installedVersion = textOf(_installed.installedVersion(r.packageId));
            var iconPath = textOf(_catalog.iconLocalPath(id));
            if (state === r.state && act.action === r.storeAction && act.label === r.actionLabel
                    && iconPath === r.iconPath && installedVersion === r.installedVersion)
                continue;
            model.set(i, {
                installedVersion: installedVersion,
                state: state,
                storeAction: act.action,
                actionLabel: act.label,
                actionColor: act.color,
                iconPath: iconPath,
                metaLine: rowMetaLine(textOf(r.version), installedVersion, textOf(r.sizeLabel)),
                android: isTrue(r.android),
                isFernquarry: isTrue(r.isFernquarry),
                hasScreenshots: isTrue(r.hasScreenshots)
            });
        }
    }

    // In-place refresh of every shown row; never on download progress.
    function refreshJobRows() {
        refreshModelRows(appModel);
        refreshModelRows(searchAppModel);
        refreshModelRows(editorPickModel);
    }

    // ---------------------------------------------------------- detail page

    function openDetailPage(data) {
        if (!data || !data.id)
            return;
        var row = data;
        var fresh = _catalog.appById(textOf(data.id));
        if (fresh && textOf(fresh.id) !== "")
            row = appRowFromCatalog(fresh);
        detailAppId = textOf(row.id);
        detailName = textOf(row.name) === "" ? detailAppId : textOf(row.name);
        detailDescription = textOf(row.description);
        detailVersion = textOf(row.version);
        detailInstalledVersion = textOf(row.installedVersion);
        detailMetaLine = textOf(row.metaLine);
        detailPackageId = textOf(row.packageId);
        detailIconPath = textOf(row.iconPath);
        detailAction = textOf(row.storeAction) === "" ? "install" : textOf(row.storeAction);
        detailActionLabel = textOf(row.actionLabel) === "" ? "Install" : textOf(row.actionLabel);
        detailActionColor = textOf(row.actionColor) === "" ? "purple" : textOf(row.actionColor);
        detailCategory = textOf(row.category);
        detailBuildId = parseInt(row.build_id, 10) || 0;
        detailAndroid = row.android === true || row.android === 1;
        detailIsFernquarry = row.isFernquarry === true || row.isFernquarry === 1;
        rebuildDetailShots();
        _catalog.prefetchScreenshots(detailAppId);
        refreshDetailAction();
        if (!detailPagePushed) {
            var page = navStack.push(detailPageComponent);
            if (!page) {
                showToast("Could not open app");
                return;
            }
            detailPageItem = page;
            detailPagePushed = true;
        }
        if (detailScrollView)
            detailScrollView.forceActiveFocus();
    }

    function refreshDetailAction() {
        if (detailAppId === "")
            return;
        var act = resolveAction(detailAppId, detailPackageId, detailVersion, detailBuildId,
                                jobStateOf(detailAppId));
        detailAction = act.action;
        detailActionLabel = act.label;
        detailActionColor = act.color;
        var icon = textOf(_catalog.iconLocalPath(detailAppId));
        if (icon !== "")
            detailIconPath = icon;
        detailInstalledVersion = textOf(_installed.installedVersion(detailPackageId));
        var line = "v" + detailVersion;
        if (detailInstalledVersion !== "")
            line += " | on device " + detailInstalledVersion;
        if (detailCategory !== "")
            line += " | " + detailCategory;
        detailMetaLine = line;
    }

    function rebuildDetailShots() {
        detailShotModel.clear();
        detailShotCount = 0;
        if (detailAppId === "")
            return;
        var paths = _catalog.screenshotLocalPaths(detailAppId);
        var n = qmlListLength(paths);
        for (var i = 0; i < n; ++i) {
            var p = textOf(paths[i]);
            if (p !== "")
                detailShotModel.append({ itemType: "item", path: p, w: shotW, h: shotH });
        }
        detailShotCount = detailShotModel.count;
    }

    function handleDetailAction() {
        performStoreAction({ id: detailAppId, name: detailName, storeAction: detailAction });
        refreshDetailAction();
    }

    function reportFromDetail() {
        if (detailAppId === "")
            return;
        actionAppId = detailAppId;
        actionAppName = detailName;
        actionAppVersion = detailVersion;
        actionInstalledVersion = detailInstalledVersion;
        actionPackageId = detailPackageId;
        actionHasUpdate = detailAction === "update";
        openReportSheet();
    }

    // ---------------------------------------------------- screenshot viewer

    function openShotViewer(indexPath) {
        var index = 0;
        if (indexPath !== undefined && indexPath !== null) {
            var n = qmlListLength(indexPath);
            if (n > 0)
                index = parseInt(indexPath[n - 1], 10) || 0;
        }
        shotViewerIndex = index;
        if (!shotViewerPushed) {
            var page = navStack.push(shotViewerComponent);
            if (!page) {
                showToast("Could not open screenshot");
                return;
            }
            shotViewerItem = page;
            shotViewerPushed = true;
        }
        if (shotListView) {
            shotScroll.stop();
            shotListView.positionViewAtIndex(index, ListView.Beginning);
        }
    }

    function shotCellWidth() {
        var w = shotListView ? shotListView.width : 0;
        return w > 0 ? w : screenW;
    }

    function finishShotPage(upX) {
        if (!shotViewerPushed || !shotListView || shotListView.count < 1)
            return;
        var w = shotCellWidth();
        var dx = upX - shotDragX;
        var threshold = Math.floor(w * 0.28);
        var index = shotViewerIndex;
        if (dx <= -threshold && index + 1 < shotListView.count)
            index += 1;
        else if (dx >= threshold && index > 0)
            index -= 1;
        shotViewerIndex = index;
        shotScroll.stop();
        shotScroll.to = index * w;
        shotScroll.start();
    }

    NumberAnimation {
        id: shotScroll
        target: nav.shotListView
        property: "contentX"
        duration: 220
        easing.type: Easing.OutCubic
    }

    // --------------------------------------------------------------- search

    function runHomeSearch(text) {
        var q = textOf(text).trim();
        homeSearchQuery = q;
        applyHomeSearch(q);
        if (q === "")
            homeBrowseScroll.forceActiveFocus();
    }

    function appMatchesQuery(a, ql) {
        if (!a || !ql)
            return false;
        if (textOf(a.category) === "Featured")
            return false;
        var hay = [textOf(a.name), textOf(a.description), textOf(a.package_id), textOf(a.id),
                   textOf(a.category)].join(" ").toLowerCase();
        return hay.indexOf(ql) >= 0;
    }

    function applyHomeSearch(q) {
        searchAppModel.clear();
        searchResultCount = 0;
        if (!q)
            return;
        var ql = q.toLowerCase();
        var hits = _catalog.search(q);
        var n = qmlListLength(hits);
        var i;
        if (n > 0) {
            for (i = 0; i < n; ++i)
                searchAppModel.append(appRowFromCatalog(hits[i]));
            searchResultCount = n;
            return;
        }
        var count = 0;
        var apps = _catalog.apps;
        var appTotal = qmlListLength(apps);
        for (i = 0; i < appTotal; ++i) {
            if (appMatchesQuery(apps[i], ql)) {
                searchAppModel.append(appRowFromCatalog(apps[i]));
                ++count;
            }
        }
        if (count > 0) {
            searchResultCount = count;
            return;
        }
        var taken = ({});
        var cats = _catalog.categories;
        var catTotal = qmlListLength(cats);
        for (var c = 0; c < catTotal; ++c) {
            var cat = cats[c];
            var catId = textOf(cat ? cat.id : "");
            if (catId === "Fernquarry" || catId === "Featured")
                continue;
            var catApps = cat.apps;
            var m = qmlListLength(catApps);
            for (var k = 0; k < m; ++k) {
                var a = catApps[k];
                var id = textOf(a ? a.id : "");
                if (id !== "" && taken[id] === true)
                    continue;
                if (appMatchesQuery(a, ql)) {
                    searchAppModel.append(appRowFromCatalog(a));
                    ++count;
                    if (id !== "")
                        taken[id] = true;
                }
            }
        }
        searchResultCount = count;
    }

    // -------------------------------------------------------------- rebuild

    function rebuildCategoryModel() {
        categoryModel.clear();
        var cats = _catalog.categories;
        if (cats === undefined || cats === null) {
            homeCategoryCount = 0;
            categoryGrid.height = 120;
            return;
        }
        var n = qmlListLength(cats);
        var records = [];
        for (var i = 0; i < n; ++i) {
            var cat = cats[i];
            var id = textOf(cat.id);
            if (id === "Featured")
                continue;
            var title = textOf(cat.title);
            records.push({ itemType: "item", id: id, title: title === "" ? id : title,
                           count: qmlListLength(cat.apps), gap: categoryCellGap });
        }
        categoryModel.append(records);
        homeCategoryCount = records.length;
        var rows = Math.max(1, Math.floor((records.length + 1) / 2));
        categoryGrid.height = 2 + 12 + rows * (categoryRowH + categoryCellGap);
    }

    function rebuildEditorPicks() {
        editorPickModel.clear();
        editorPickCount = 0;
        var picks = _catalog.editorPicks();
        var n = qmlListLength(picks);
        var rows = [];
        for (var i = 0; i < n; ++i)
            rows.push(appRowFromCatalog(picks[i]));
        editorPickModel.append(rows);
        editorPickCount = rows.length;
        editorPicksList.height = featuredListH;
    }

    function rebuildAppModel() {
        appModel.clear();
        categoryAppCount = 0;
        if (currentCategoryId === "")
            return;
        if (currentCategoryId === updatesCategoryId) {
            rebuildUpdatesModel();
            return;
        }
        var apps = _catalog.appsInCategory(currentCategoryId);
        var n = qmlListLength(apps);
        var rows = [];
        for (var i = 0; i < n; ++i)
            rows.push(appRowFromCatalog(apps[i]));
        appModel.append(rows);
        categoryAppCount = rows.length;
    }

    function rebuildUpdatesModel() {
        var seen = ({});
        var rows = [];
        function consider(a) {
            var id = textOf(a ? a.id : "");
            if (id === "" || seen[id] === true)
                return;
            seen[id] = true;
            var row = appRowFromCatalog(a);
            if (row.storeAction === "update")
                rows.push(row);
        }
        var apps = _catalog.apps;
        var n = qmlListLength(apps);
        for (var i = 0; i < n; ++i)
            consider(apps[i]);
        var cats = _catalog.categories;
        var catTotal = qmlListLength(cats);
        for (var c = 0; c < catTotal; ++c) {
            var catApps = cats[c] ? cats[c].apps : null;
            var m = qmlListLength(catApps);
            for (var k = 0; k < m; ++k)
                consider(catApps[k]);
        }
        appModel.append(rows);
        categoryAppCount = rows.length;
    }

    function rebuildModel() {
        rebuildCategoryModel();
        rebuildEditorPicks();
        if (appsPagePushed)
            rebuildAppModel();
        if (homeSearchQuery !== "")
            applyHomeSearch(homeSearchQuery);
        else if (searchField.text !== "")
            runHomeSearch(searchField.text);
    }

    // ----------------------------------------------------------- navigation

    function openCategory(catId, catTitle) {
        currentCategoryId = textOf(catId);
        currentCategoryTitle = (catTitle === undefined || catTitle === null) ? currentCategoryId
                                                                               : String(catTitle);
        rebuildAppModel();
        if (!appsPagePushed) {
            var onStack = appsPageItem !== null && appsPageItem.StackView.index >= 0;
            if (!onStack)
                appsPageItem = navStack.push(appsPageComponent);
            appsPagePushed = appsPageItem !== null;
        }
        if (appsListView)
            appsListView.forceActiveFocus();
    }

    function backToHome() {
        if (navStack.currentItem !== homePage)
            navStack.pop(homePage);
    }

    function openUpdatesList() {
        if (appsPagePushed && appsPageItem) {
            if (navStack.currentItem !== appsPageItem)
                navStack.pop(appsPageItem);
        } else {
            backToHome();
        }
        openCategory(updatesCategoryId, "Updates");
    }

    function handleDeepLink(kind, query) {
        if (kind === "search") {
            backToHome();
            searchField.text = textOf(query);
            runHomeSearch(textOf(query));
            if (homeSearchQuery !== "")
                homeSearchList.forceActiveFocus();
        } else if (kind === "updates") {
            openUpdatesList();
        }
        _app.clearPendingLink();
    }

    // Which view scrolls with the keyboard: only the visible main view of a page.
    function ckbGrabCurrent() {
        if (searchField.activeFocus)
            return;
        if (detailPagePushed && detailScrollView)
            detailScrollView.forceActiveFocus();
        else if (appsPagePushed && appsListView)
            appsListView.forceActiveFocus();
        else if (homeSearchQuery !== "")
            homeSearchList.forceActiveFocus();
        else
            homeBrowseScroll.forceActiveFocus();
    }

    // Arrow keys and Page Up/Down scroll a vertical view.
    function keyScroll(view, event) {
        var step = 0;
        if (event.key === Qt.Key_Down)
            step = 80;
        else if (event.key === Qt.Key_Up)
            step = -80;
        else if (event.key === Qt.Key_PageDown)
            step = view.height * 0.9;
        else if (event.key === Qt.Key_PageUp)
            step = -view.height * 0.9;
        if (step === 0)
            return;
        event.accepted = true;
        var top = view.originY;
        var bottom = Math.max(top, view.originY + view.contentHeight - view.height);
        view.contentY = Math.min(bottom, Math.max(top, view.contentY + step));
    }

    function pageRemoved(page) {
        if (page === appsPageItem) {
            appsPagePushed = false;
            appsPageItem = null;
            appsListView = null;
            currentCategoryId = "";
            currentCategoryTitle = "";
            appModel.clear();
            categoryAppCount = 0;
        } else if (page === aboutPageItem) {
            aboutPagePushed = false;
            aboutPageItem = null;
        } else if (page === shotViewerItem) {
            shotViewerPushed = false;
            shotViewerItem = null;
            shotListView = null;
        } else if (page === detailPageItem) {
            detailPagePushed = false;
            detailPageItem = null;
            detailScrollView = null;
            detailAppId = "";
            detailShotModel.clear();
            detailShotCount = 0;
        }
        ckbGrabCurrent();
    }

    function refreshCatalog() {
        if (_catalog.busy) {
            showToast("Catalog update already running");
            return;
        }
        _installed.refresh();
        _catalog.refresh();
    }

    // ------------------------------------- entries filled in by other screens

    // ---------------------------------------------------------- queue sheet

    function queueStateLabel(st, msg, progress) {
        var state = textOf(st);
        if (state === "queued_download")
            return "Waiting to download";
        if (state === "downloading")
            return (Number(progress) || 0) > 0 ? "Downloading " + progress + "%" : "Downloading";
        if (state === "queued_install")
            return "Waiting to install";
        if (state === "installing")
            return "Installing...";
        if (state === "succeeded")
            return "Installed";
        if (state === "failed")
            return textOf(msg) !== "" ? "Failed: " + msg : "Failed";
        return state;
    }

    function queueActionHint(st, cancellable) {
        if (st === "failed")
            return "TAP RETRY";
        return cancellable ? "TAP CANCEL" : "";
    }

    function refreshQueueModel() {
        queueModel.clear();
        queueItemCount = 0;
        var jobs = _installer.jobsSnapshot();
        var n = qmlListLength(jobs);
        var rows = [];
        for (var i = 0; i < n; ++i) {
            var job = jobs[i];
            var state = textOf(job.state);
            if (state === "" || state === "idle")
                continue;
            var id = textOf(job.id);
            var cancellable = job.cancellable === true;
            rows.push({
                itemType: "item",
                id: id,
                name: textOf(job.name) !== "" ? textOf(job.name) : id,
                state: state,
                detail: queueStateLabel(state, textOf(job.message), job.progress),
                cancellable: cancellable,
                actionHint: queueActionHint(state, cancellable),
                iconPath: id === "" ? "" : textOf(_catalog.iconLocalPath(id))
            });
        }
        queueModel.append(rows);
        queueItemCount = rows.length;
    }

    function openQueueSheet() {
        refreshQueueModel();
        queueSheet.open();
    }

    function handleQueueTap(row) {
        if (!row)
            return;
        if (row.state === "failed") {
            _installer.retry(row.id);
            refreshQueueModel();
            showToast("Retrying " + row.name);
        } else if (row.cancellable === true) {
            if (_installer.cancelWaiting(row.id)) {
                refreshQueueModel();
                refreshJobRows();
                showToast("Removed from queue");
            }
        }
    }

    // ---------------------------------------------------------- about page

    function openAboutPage() {
        if (aboutPagePushed)
            return;
        var page = navStack.push(aboutPageComponent);
        if (!page) {
            showToast("Could not open About");
            return;
        }
        aboutPageItem = page;
        aboutPagePushed = true;
    }

    function copyDeviceIdentifier() {
        var pin = textOf(_app.devicePin);
        if (pin === "") {
            showToast("Device identifier unavailable");
            return;
        }
        _app.copyToClipboard(pin);
        showToast("Device identifier copied");
    }

    // ------------------------------------------------------ client update

    function makerHost() {
        var m = /^[a-z][a-z0-9+.-]*:\/\/([^\/:?#]+)/i.exec(textOf(_app.makerUrl));
        return m ? m[1] : textOf(_app.makerUrl);
    }

    function clientUpdateText(version) {
        if (textOf(version) !== "")
            return "Kestrova " + version + " is available.\n\nDownload it from " + makerHost()
                + ", then sideload the BAR.";
        return "A newer Kestrova is on " + makerHost() + ".\nDownload it from there, then sideload the BAR.";
    }

    function promptClientUpdate() {
        clientUpdateDialog.text = clientUpdateText(_catalog.latestVersion);
        clientUpdateDialog.open();
    }

    function openExternalUrl(url) {
        if (textOf(url) === "")
            return;
        if (!_app.openExternalUrl(textOf(url)))
            showToast("Could not open link");
    }

    // -------------------------------------------------------- report sheet

    function openReportSheet() {
        if (_issues.busy) {
            reportSheet.open();
            return;
        }
        _issues.reset();
        _issues.clearAttachments();
        reportSheet.description.text = "";
        reportSheet.when.text = textOf(_issues.localTimePrefill());
        reportSheet.timeZoneLine.text = "Device time zone " + textOf(_issues.localOffsetLabel());
        reportSheet.attachLogs.checked = true;
        fillReportApps();
        refreshAttachmentLabel();
        reportSheet.statusLine.text = "";
        reportSheet.open();
    }

    function onReportSheetClosed() {
        if (_issues.busy)
            return;
        _issues.reset();
        _issues.clearAttachments();
        refreshAttachmentLabel();
    }

    function fillReportApps() {
        reportFilling = true;
        reportSheet.clearOptions();
        var barVers = _installed.barVersionsOnDisk();
        var items = [{ id: "kestrova", name: textOf(_appName), packageId: textOf(_packageId), installed: true }];
        var apps = _catalog.apps;
        var n = qmlListLength(apps);
        for (var i = 0; i < n; ++i) {
            var a = apps[i];
            var id = textOf(a.id);
            if (!isFernquarryApp(a) || id === "" || id === "kestrova")
                continue;
            var pkg = textOf(a.package_id);
            items.push({
                id: id,
                name: textOf(a.name) === "" ? id : textOf(a.name),
                packageId: pkg,
                installed: pkg !== "" && _installed.isInstalled(pkg) === true
            });
        }
        items.sort(function (x, y) {
            if ((x.id === "kestrova") !== (y.id === "kestrova"))
                return x.id === "kestrova" ? -1 : 1;
            if (x.installed !== y.installed)
                return x.installed ? -1 : 1;
            var xn = x.name.toLowerCase(), yn = y.name.toLowerCase();
            return xn < yn ? -1 : (xn > yn ? 1 : 0);
        });
        var wanted = actionAppId !== "" ? actionAppId : "kestrova";
        var selected = 0;
        for (var k = 0; k < items.length; ++k) {
            var ver = barVerFromMap(barVers, items[k].packageId);
            reportSheet.addOption(ver !== "" ? items[k].name + "  v" + ver : items[k].name, items[k].id);
            if (items[k].id === wanted)
                selected = k;
        }
        reportSheet.appDrop.currentIndex = selected;
        applyReportApp(items[selected].id);
        reportFilling = false;
    }

    function barVerFromMap(barVers, pkg) {
        if (textOf(pkg) === "" || !barVers)
            return "";
        return textOf(barVers[textOf(pkg).toLowerCase()]);
    }

    function applyReportApp(appId) {
        actionAppId = textOf(appId);
        var pkg = "";
        if (actionAppId === "kestrova") {
            actionAppName = textOf(_appName);
            actionAppVersion = textOf(_appVersion);
            pkg = textOf(_packageId);
        } else {
            var a = _catalog.appById(actionAppId) || {};
            actionAppName = textOf(a.name) === "" ? actionAppId : textOf(a.name);
            actionAppVersion = textOf(a.version);
            pkg = textOf(a.package_id);
        }
        actionPackageId = pkg;
        var barVer = "", barPath = "", liveVer = "";
        if (pkg !== "") {
            var bar = _installed.barOnDisk(pkg) || {};
            barVer = textOf(bar.version);
            barPath = textOf(bar.path);
            if (barVer === "")
                liveVer = textOf(_installed.installedVersion(pkg));
        }
        actionInstalledVersion = barVer !== "" ? barVer : liveVer;
        if (barVer !== "")
            reportSheet.packageLine.text = "BAR  " + barVer + (barPath !== "" ? "  from " + barPath : "");
        else if (liveVer !== "")
            reportSheet.packageLine.text = "on device " + liveVer;
        else
            reportSheet.packageLine.text = "BAR not found under /var/android";
        var logs = actionAppId !== "" ? textOf(_issues.logSizeLabelFor(actionAppId)) : "";
        reportSheet.logLine.text = logs !== "" ? "Found " + logs + " in shared/misc/Fernquarry"
                                               : "No log files found for this app yet";
    }

    function refreshAttachmentLabel() {
        var list = _issues.attachments;
        var n = qmlListLength(list);
        attachCount = n;
        if (n === 0) {
            reportSheet.attachmentLine.text = "No screenshots attached";
            return;
        }
        var lines = [];
        for (var i = 0; i < n; ++i)
            lines.push((i + 1) + ". " + textOf(list[i].name) + "  (" + textOf(list[i].sizeLabel) + ")");
        reportSheet.attachmentLine.text = lines.join("\n");
    }

    function attachScreenshots(paths) {
        for (var i = 0; i < paths.length; ++i)
            _issues.addAttachment(paths[i]);
        if (textOf(_issues.error) !== "")
            showToast(_issues.error);
    }

    function submitReport() {
        var args = {
            appId: actionAppId,
            appName: actionAppName,
            appVersion: actionAppVersion,
            installedVersion: actionInstalledVersion,
            packageId: actionPackageId,
            description: reportSheet.description.text,
            occurredAt: reportSheet.when.text,
            includeLogs: reportSheet.attachLogs.checked
        };
        reportSheet.statusLine.text = "Packaging report...";
        if (!_issues.submit(args))
            reportSheet.statusLine.text = textOf(_issues.error);
    }

    // The local-install sheet lives in its own document; it is created on
    // first use when the build carries it.
    function ensureLocalInstallSheet() {
        if (localInstallSheet)
            return localInstallSheet;
        var component = Qt.createComponent("LocalInstallSheet.qml");
        if (component.status !== Component.Ready)
            return null;
        localInstallSheet = component.createObject(nav, { nav: nav });
        return localInstallSheet;
    }

    function openLocalInstallSheet(path) {
        var sheet = ensureLocalInstallSheet();
        if (sheet && sheet.openLocalBarPreview)
            sheet.openLocalBarPreview(path);
    }

    // A package the system handed over: the sheet shows it and clears the
    // pending path, so the same file handed over again is shown again.
    function handleOpenBarFromSystem(path) {
        var sheet = ensureLocalInstallSheet();
        if (sheet)
            sheet.handleOpenBarFromSystem(path);
    }

    function updateLocalInstallSheet() {
        if (localInstallSheet && localInstallSheet.updateLocalInstallSheet)
            localInstallSheet.updateLocalInstallSheet();
    }

    function localInstallFinished(ok, message) {
        if (localInstallSheet && localInstallSheet.installerFinished)
            localInstallSheet.installerFinished(ok, message);
    }

    function openPackagePicker() {
        if (!packagePicker.item)
            packagePicker.active = true;
        if (packagePicker.item)
            packagePicker.item.open();
    }

    Loader {
        id: packagePicker
        active: false
        source: "PackagePicker.qml"
        onLoaded: item.picked.connect(nav.openLocalInstallSheet)
    }

    // ---------------------------------------------------------------- pages

    Action {
        id: openAction
        text: "Open"
        icon.source: imageUrl("ic_open.png")
        onTriggered: openPackagePicker()
    }

    component StoreActions: QtObject {
        property list<Action> overflow: [
            Action { text: "Queue"; icon.source: nav.imageUrl("ic_queue.png"); onTriggered: nav.openQueueSheet() },
            Action { text: "About"; icon.source: nav.imageUrl("ic_info.png"); onTriggered: nav.openAboutPage() },
            Action { text: "Refresh"; icon.source: nav.imageUrl("ic_reload.png"); onTriggered: nav.refreshCatalog() }
        ]
    }

    component TitleBar: ToolBar {
        id: titleBar
        property string title: ""
        implicitHeight: nav.wideLayout ? 104 : 88
        background: Rectangle {
            color: "#1E1E1E"
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 3; color: nav.accent }
        }
        Label {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: titleBar.title
            color: "white"
            font.pixelSize: nav.fonts.l
            font.bold: true
            elide: Text.ElideRight
        }
    }

    StackView {
        id: navStack
        objectName: "navStack"
        anchors.fill: parent
        initialItem: homePage
    }

    Page {
        id: homePage
        objectName: "homePage"
        background: Rectangle { color: "#121212" }
        header: TitleBar { title: _appName }
        footer: ActionBar {
            objectName: "homeActionBar"
            fontSize: nav.fonts.xxs
            popupScale: nav.scale
            barActions: [openAction]
            overflowActions: homeActions.overflow
        }
        StoreActions { id: homeActions }

        Column {
            id: homeTop
            width: parent.width

            QueueBar {
                objectName: "homeQueueBar"
                width: parent.width
                visible: _installer.pendingCount > 0
                summary: _installer.queueSummary
                fontSize: nav.fonts.xs
                onTapped: nav.openQueueSheet()
            }

            Rectangle {
                objectName: "statusStrip"
                width: parent.width
                visible: nav.catalogUpdating || _catalog.error !== ""
                color: "#1E1E1E"
                height: visible ? stripColumn.height + 16 : 0
                Column {
                    id: stripColumn
                    x: 16
                    y: 8
                    width: parent.width - 32
                    Text {
                        visible: nav.catalogUpdating
                        text: "Updating catalog\u2026"
                        color: "#CCCCCC"
                        font.pixelSize: nav.fonts.xs
                    }
                    Text {
                        width: parent.width
                        visible: _catalog.error !== ""
                        text: _catalog.error
                        color: "#FF6B6B"
                        font.pixelSize: nav.fonts.xs
                        wrapMode: Text.Wrap
                    }
                }
            }

            Item {
                width: parent.width
                height: searchField.height + 16
                TextField {
                    id: searchField
                    objectName: "searchField"
                    x: 12
                    y: 10
                    width: parent.width - 24
                    placeholderText: "Search apps..."
                    font.pixelSize: nav.fonts.s
                    rightPadding: clearButton.visible ? clearButton.width + 8 : 12
                    inputMethodHints: Qt.ImhNoPredictiveText
                    onTextChanged: nav.runHomeSearch(text)
                    onAccepted: {
                        nav.runHomeSearch(text);
                        if (nav.homeSearchQuery !== "")
                            homeSearchList.forceActiveFocus();
                    }
                    onActiveFocusChanged: if (!activeFocus) nav.ckbGrabCurrent()
                    ToolButton {
                        id: clearButton
                        objectName: "searchClear"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: searchField.text.length > 0
                        text: "\u2715"
                        font.pixelSize: nav.fonts.s
                        onClicked: searchField.clear()
                    }
                }
            }

            Text {
                objectName: "noResultsNote"
                visible: nav.homeSearchQuery !== "" && nav.searchResultCount === 0
                leftPadding: 16
                topPadding: 20
                width: parent.width
                wrapMode: Text.Wrap
                text: "No apps match \"" + nav.homeSearchQuery + "\""
                color: "#888888"
                font.pixelSize: nav.fonts.s
            }
        }

        Flickable {
            id: homeBrowseScroll
            objectName: "homeBrowseScroll"
            anchors.top: homeTop.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            visible: nav.homeSearchQuery === ""
            contentWidth: width
            contentHeight: browseColumn.height
            boundsBehavior: Flickable.StopAtBounds
            Keys.onPressed: (event) => nav.keyScroll(homeBrowseScroll, event)
            onVisibleChanged: if (visible && !searchField.activeFocus) forceActiveFocus()
            Component.onCompleted: forceActiveFocus()
            ScrollIndicator.vertical: ScrollIndicator {}

            // Takes keyboard focus on any touch without taking the touch itself.
            TapHandler {
                gesturePolicy: TapHandler.DragThreshold
                grabPermissions: PointerHandler.ApprovesTakeOverByAnything
                onPressedChanged: if (pressed && !searchField.activeFocus) homeBrowseScroll.forceActiveFocus()
            }

            Column {
                id: browseColumn
                width: parent.width

                Item {
                    objectName: "emptyState"
                    width: parent.width
                    visible: nav.homeCategoryCount === 0 && nav.editorPickCount === 0
                    height: visible ? emptyColumn.height + 56 + 40 : 0
                    Column {
                        id: emptyColumn
                        y: 56
                        width: parent.width
                        BusyIndicator {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 64
                            height: 64
                            visible: nav.catalogLoading
                            running: nav.catalogLoading
                        }
                        Item { width: 1; height: 16 }
                        Text {
                            objectName: "emptyLabel"
                            width: parent.width - 48
                            anchors.horizontalCenter: parent.horizontalCenter
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            color: "#9A93A8"
                            font.pixelSize: nav.fonts.s
                            text: nav.catalogLoading
                                  ? (_catalog.status !== "" ? _catalog.status : "Loading catalog...")
                                  : (_catalog.error !== "" ? _catalog.error : "No categories yet. Tap Refresh.")
                        }
                    }
                }

                Column {
                    objectName: "featuredSection"
                    width: parent.width
                    visible: nav.editorPickCount > 0
                    topPadding: 4
                    bottomPadding: 8
                    Text {
                        leftPadding: 14
                        rightPadding: 14
                        bottomPadding: 6
                        text: "FEATURED"
                        color: "#C9A6FF"
                        font.pixelSize: nav.fonts.xxs
                        font.bold: true
                    }
                    ListView {
                        id: editorPicksList
                        objectName: "editorPicksList"
                        width: parent.width
                        height: nav.featuredListH
                        orientation: ListView.Horizontal
                        model: editorPickModel
                        spacing: 10
                        leftMargin: 12
                        rightMargin: 12
                        topMargin: 2
                        bottomMargin: 4
                        clip: true
                        focus: false
                        activeFocusOnTab: false
                        snapMode: ListView.SnapToItem
                        preferredHighlightBegin: 0
                        boundsBehavior: Flickable.StopAtBounds
                        delegate: FeaturedCard {
                            width: nav.featuredCardW
                            height: nav.featuredCardH - 6
                            iconSize: nav.wideLayout ? 104 : 56
                            fonts: nav.fonts
                            rowData: model
                            actionColor: nav.featuredColor(model.actionColor)
                            onTapped: nav.handleAppTap(nav.rowCopy(editorPickModel.get(index)))
                            onPressAndHeld: nav.openAppMenu(editorPickModel.get(index))
                        }
                    }
                }

                Text {
                    width: parent.width
                    visible: nav.homeCategoryCount > 0
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 6
                    bottomPadding: 6
                    text: "CATEGORIES"
                    color: "#9A93A8"
                    font.pixelSize: nav.fonts.xxs
                    font.bold: true
                }

                GridView {
                    id: categoryGrid
                    objectName: "categoryGrid"
                    x: 6
                    width: parent.width - 12
                    height: 400
                    visible: nav.homeCategoryCount > 0
                    interactive: false
                    topMargin: 2
                    bottomMargin: 12
                    cellWidth: width / 2
                    cellHeight: nav.categoryRowH + nav.categoryCellGap
                    model: categoryModel
                    delegate: Item {
                        width: categoryGrid.cellWidth
                        height: categoryGrid.cellHeight
                        CategoryCell {
                            // Two cells and one 6-pixel gap between them.
                            x: index % 2 === 1 ? 3 : 0
                            width: parent.width - 3
                            cardHeight: nav.categoryRowH
                            gap: model.gap
                            categoryId: model.id
                            title: model.title
                            count: model.count
                            fonts: nav.fonts
                            onTapped: nav.openCategory(model.id, model.title)
                        }
                    }
                }
            }
        }

        ListView {
            id: homeSearchList
            objectName: "homeSearchList"
            anchors.top: homeTop.bottom
            anchors.bottom: parent.bottom
            x: 6
            width: parent.width - 12
            visible: nav.homeSearchQuery !== ""
            clip: true
            spacing: 6
            model: searchAppModel
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            Keys.onPressed: (event) => nav.keyScroll(homeSearchList, event)
            ScrollIndicator.vertical: ScrollIndicator {}
            TapHandler {
                gesturePolicy: TapHandler.DragThreshold
                grabPermissions: PointerHandler.ApprovesTakeOverByAnything
                onPressedChanged: if (pressed) homeSearchList.forceActiveFocus()
            }
            delegate: AppRow {
                width: homeSearchList.width
                height: nav.appRowH
                searchStyle: true
                iconSize: nav.listIconSize
                actionColW: nav.actionColW
                fonts: nav.fonts
                rowData: model
                actionColor: nav.listColor(model.actionColor)
                onTapped: nav.handleAppTap(nav.rowCopy(searchAppModel.get(index)))
                onPressAndHeld: nav.openAppMenu(searchAppModel.get(index))
            }
        }
    }

    Component {
        id: appsPageComponent
        Page {
            id: appsPage
            objectName: "appsPage"
            background: Rectangle { color: "#121212" }
            header: TitleBar { title: nav.currentCategoryTitle !== "" ? nav.currentCategoryTitle : "Apps" }
            footer: ActionBar {
                fontSize: nav.fonts.xxs
                popupScale: nav.scale
                barActions: [openAction]
                overflowActions: appsActions.overflow
            }
            StoreActions { id: appsActions }
            StackView.onRemoved: nav.pageRemoved(appsPage)

            QueueBar {
                id: appsQueueBar
                width: parent.width
                visible: _installer.pendingCount > 0
                summary: _installer.queueSummary
                fontSize: nav.fonts.xs
                onTapped: nav.openQueueSheet()
            }
            Text {
                id: appsEmptyNote
                objectName: "appsEmptyNote"
                anchors.top: appsQueueBar.bottom
                visible: nav.categoryAppCount === 0
                width: parent.width
                leftPadding: 16
                topPadding: 24
                wrapMode: Text.Wrap
                color: "#888888"
                font.pixelSize: nav.fonts.s
                text: nav.currentCategoryId === nav.updatesCategoryId
                      ? (_catalog.appCount === 0 ? "Loading catalog..." : "All apps are up to date.")
                      : "No apps in this category."
            }
            ListView {
                id: appsList
                objectName: "appsList"
                anchors.top: appsQueueBar.bottom
                anchors.bottom: parent.bottom
                x: 6
                width: parent.width - 12
                topMargin: 4
                bottomMargin: 8
                spacing: 6
                clip: true
                model: appModel
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: false
                Keys.onPressed: (event) => nav.keyScroll(appsList, event)
                ScrollIndicator.vertical: ScrollIndicator {}
                Component.onCompleted: nav.appsListView = appsList
                TapHandler {
                    gesturePolicy: TapHandler.DragThreshold
                    grabPermissions: PointerHandler.ApprovesTakeOverByAnything
                    onPressedChanged: if (pressed) appsList.forceActiveFocus()
                }
                delegate: AppRow {
                    width: appsList.width
                    height: nav.appRowH
                    iconSize: nav.listIconSize
                    actionColW: nav.actionColW
                    fonts: nav.fonts
                    rowData: model
                    actionColor: nav.listColor(model.actionColor)
                    onTapped: nav.handleAppTap(nav.rowCopy(appModel.get(index)))
                    onPressAndHeld: nav.openAppMenu(appModel.get(index))
                }
            }
        }
    }

    Component {
        id: detailPageComponent
        Page {
            id: detailPage
            objectName: "detailPage"
            background: Rectangle { color: "#121212" }
            header: TitleBar { title: nav.detailName !== "" ? nav.detailName : "App" }
            footer: ActionBar {
                fontSize: nav.fonts.xxs
                popupScale: nav.scale
                barActions: [
                    Action {
                        objectName: "detailMainAction"
                        text: nav.detailActionLabel !== "" ? nav.detailActionLabel : "Install"
                        icon.source: nav.imageUrl("ic_download.png")
                        enabled: nav.detailAction === "install" || nav.detailAction === "update"
                                 || nav.detailAction === "retry"
                        onTriggered: nav.handleDetailAction()
                    }
                ]
                overflowActions: [
                    Action {
                        text: "Queue"
                        icon.source: nav.imageUrl("ic_queue.png")
                        onTriggered: nav.openQueueSheet()
                    },
                    Action {
                        text: "Report an issue"
                        icon.source: nav.imageUrl("ic_feedback.png")
                        enabled: nav.detailIsFernquarry
                                 && (nav.detailAction === "installed" || nav.detailAction === "update")
                        onTriggered: nav.reportFromDetail()
                    }
                ]
            }
            StackView.onRemoved: nav.pageRemoved(detailPage)

            Flickable {
                id: detailScroll
                objectName: "detailScroll"
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: detailColumn.height + 16 + 28
                boundsBehavior: Flickable.StopAtBounds
                Keys.onPressed: (event) => nav.keyScroll(detailScroll, event)
                Component.onCompleted: nav.detailScrollView = detailScroll
                ScrollIndicator.vertical: ScrollIndicator {}
                TapHandler {
                    gesturePolicy: TapHandler.DragThreshold
                    grabPermissions: PointerHandler.ApprovesTakeOverByAnything
                    onPressedChanged: if (pressed) detailScroll.forceActiveFocus()
                }

                Column {
                    id: detailColumn
                    x: 16
                    y: 16
                    width: nav.screenW - 32

                    Row {
                        width: nav.screenW - 32
                        spacing: 14
                        Rectangle {
                            id: detailIconBox
                            width: nav.wideLayout ? 144 : 114
                            height: width
                            color: "#1A1A1A"
                            Image {
                                id: detailIcon
                                anchors.fill: parent
                                source: nav.detailIconPath
                                fillMode: Image.PreserveAspectFit
                                sourceSize.width: parent.width
                                sourceSize.height: parent.height
                                visible: status === Image.Ready
                            }
                            Text {
                                anchors.centerIn: parent
                                visible: !detailIcon.visible
                                text: nav.detailName !== "" ? nav.detailName.charAt(0).toUpperCase() : "?"
                                color: "#7B2CBF"
                                font.pixelSize: nav.fonts.xl
                                font.bold: true
                            }
                        }
                        Column {
                            width: parent.width - detailIconBox.width - 14
                            Text {
                                objectName: "detailName"
                                width: parent.width
                                text: nav.detailName
                                color: "white"
                                font.pixelSize: nav.fonts.l
                                font.bold: true
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "detailMeta"
                                width: parent.width
                                topPadding: 6
                                text: nav.detailMetaLine
                                color: "#9A93A8"
                                font.pixelSize: nav.fonts.xs
                                wrapMode: Text.Wrap
                            }
                            Text {
                                topPadding: 8
                                text: nav.detailAndroid ? "Android" : "Native"
                                color: nav.detailAndroid ? "#3DDC84" : "#C9A6FF"
                                font.pixelSize: nav.fonts.xxs
                                font.bold: true
                            }
                        }
                    }
                    Text {
                        width: parent.width
                        topPadding: 18
                        text: nav.detailDescription !== "" ? nav.detailDescription : "No description."
                        color: "#DDDDDD"
                        font.pixelSize: nav.fonts.s
                        wrapMode: Text.Wrap
                    }
                    Text {
                        visible: nav.detailShotCount > 0
                        topPadding: 32
                        bottomPadding: 4
                        text: "SCREENSHOTS"
                        color: "#C9A6FF"
                        font.pixelSize: nav.fonts.xxs
                        font.bold: true
                    }
                    ListView {
                        id: shotStrip
                        objectName: "shotStrip"
                        visible: nav.detailShotCount > 0
                        width: nav.screenW - 32
                        height: nav.shotH
                        orientation: ListView.Horizontal
                        spacing: 10
                        clip: true
                        focus: false
                        activeFocusOnTab: false
                        boundsBehavior: Flickable.StopAtBounds
                        model: detailShotModel
                        delegate: Rectangle {
                            width: nav.shotW
                            height: nav.shotH
                            color: "black"
                            Image {
                                anchors.fill: parent
                                source: model.path
                                fillMode: Image.PreserveAspectFit
                                sourceSize.width: nav.shotW
                                sourceSize.height: nav.shotH
                                asynchronous: true
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: nav.openShotViewer([index])
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: shotViewerComponent
        Page {
            id: shotViewerPage
            objectName: "shotViewerPage"
            background: Rectangle { color: "black" }
            StackView.onRemoved: nav.pageRemoved(shotViewerPage)

            Rectangle {
                id: shotTopBar
                width: parent.width
                height: nav.wideLayout ? 88 : 64
                color: "#262626"
                Image {
                    objectName: "shotBack"
                    x: (nav.wideLayout ? 16 : 10) + 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: nav.wideLayout ? 48 : 40
                    height: width
                    source: nav.imageUrl("ic_back.png")
                    sourceSize.width: width
                    sourceSize.height: height
                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -8
                        onClicked: navStack.pop()
                    }
                }
            }
            ListView {
                id: shotList
                objectName: "shotList"
                anchors.top: shotTopBar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                orientation: ListView.Horizontal
                interactive: false
                clip: true
                model: detailShotModel
                Component.onCompleted: {
                    nav.shotListView = shotList;
                    positionViewAtIndex(nav.shotViewerIndex, ListView.Beginning);
                }
                delegate: Rectangle {
                    width: shotList.width > 0 ? shotList.width : nav.screenW
                    height: shotList.height > 0 ? shotList.height : nav.screenH - shotTopBar.height
                    color: "black"
                    Image {
                        anchors.fill: parent
                        source: model.path
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                }
                MouseArea {
                    objectName: "shotDragArea"
                    anchors.fill: parent
                    onPressed: (mouse) => {
                        nav.shotDragX = mouse.x;
                        nav.shotLastX = mouse.x;
                        nav.shotDragging = true;
                        shotScroll.stop();
                    }
                    onPositionChanged: (mouse) => {
                        if (!nav.shotDragging)
                            return;
                        shotList.contentX -= (mouse.x - nav.shotLastX);
                        nav.shotLastX = mouse.x;
                    }
                    onReleased: (mouse) => {
                        if (!nav.shotDragging)
                            return;
                        nav.shotDragging = false;
                        nav.finishShotPage(mouse.x);
                    }
                    onCanceled: {
                        if (!nav.shotDragging)
                            return;
                        nav.shotDragging = false;
                        nav.finishShotPage(nav.shotLastX);
                    }
                }
            }
        }
    }

    // ---------------------------------------------------- menus and toasts

    PhoneMenu {
        id: appMenu
        objectName: "appMenu"
        parent: nav
        scale: nav.scale
        width: Math.min(nav.width - 80, 560)
        font.pixelSize: nav.fonts.s
        MenuItem {
            enabled: false
            text: nav.textOf(nav.appMenuRow ? nav.appMenuRow.name : "")
            font.bold: true
        }
        MenuItem {
            objectName: "appMenuUpdate"
            text: "Update"
            icon.source: nav.imageUrl("ic_download.png")
            enabled: nav.appMenuRow ? nav.appMenuRow.storeAction === "update" : false
            onTriggered: nav.startUpdateFromRow(nav.appMenuRow)
        }
        MenuItem {
            objectName: "appMenuReport"
            text: "Report an issue"
            icon.source: nav.imageUrl("ic_feedback.png")
            onTriggered: nav.reportFromRow(nav.appMenuRow)
        }
    }

    Sheet {
        id: queueSheet
        objectName: "queueSheet"
        parent: nav
        scale: nav.scale
        title: "Install queue"
        titleFontSize: nav.fonts.l
        buttonFontSize: nav.fonts.s
        barHeight: nav.wideLayout ? 104 : 88
        onDismissed: close()

        Rectangle {
            id: queueButtons
            width: parent.width
            height: retryFailedButton.implicitHeight + 20
            color: "#1E1E1E"
            Button {
                id: retryFailedButton
                objectName: "retryFailedButton"
                x: 12
                y: 10
                width: (parent.width - 24 - 8) / 2
                text: "Retry failed"
                font.pixelSize: nav.fonts.s
                font.capitalization: Font.MixedCase
                onClicked: {
                    _installer.retryAllFailed();
                    nav.refreshQueueModel();
                    nav.showToast("Failed jobs re-queued");
                }
            }
            Button {
                objectName: "clearFinishedButton"
                x: retryFailedButton.x + retryFailedButton.width + 8
                y: 10
                width: retryFailedButton.width
                text: "Clear finished"
                font.pixelSize: nav.fonts.s
                font.capitalization: Font.MixedCase
                onClicked: {
                    _installer.clearFinished();
                    nav.refreshQueueModel();
                }
            }
        }
        Text {
            objectName: "queueEmptyNote"
            anchors.top: queueButtons.bottom
            visible: nav.queueItemCount === 0
            leftPadding: 16
            topPadding: 24
            text: "Queue is empty."
            color: "#888888"
            font.pixelSize: nav.fonts.s
        }
        ListView {
            id: queueList
            objectName: "queueList"
            anchors.top: queueButtons.bottom
            anchors.bottom: parent.bottom
            anchors.topMargin: 6
            x: 6
            width: parent.width - 12
            spacing: 6
            clip: true
            model: queueModel
            delegate: QueueRow {
                width: queueList.width
                iconSize: nav.listIconSize
                fonts: nav.fonts
                rowData: model
                onTapped: nav.handleQueueTap(queueModel.get(index))
            }
        }
    }

    Component {
        id: aboutPageComponent
        AboutPage {
            id: aboutPage
            store: nav
            header: TitleBar { title: "About" }
            footer: ActionBar {
                fontSize: nav.fonts.xxs
                popupScale: nav.scale
                barActions: [
                    Action {
                        text: "Back"
                        icon.source: nav.imageUrl("ic_back.png")
                        onTriggered: navStack.pop()
                    }
                ]
            }
            StackView.onRemoved: nav.pageRemoved(aboutPage)
        }
    }

    ReportSheet {
        id: reportSheet
        parent: nav
        store: nav
        scale: nav.scale
        titleFontSize: nav.fonts.l
        buttonFontSize: nav.fonts.s
        barHeight: nav.wideLayout ? 104 : 88
    }

    ClientUpdateDialog {
        id: clientUpdateDialog
        parent: nav
        scale: nav.scale
        fontSize: nav.fonts.s
        onAccepted: nav.openExternalUrl(_app.makerUrl)
    }

    Toast {
        id: toast
        objectName: "toast"
        parent: nav
        scale: nav.scale
        fontSize: nav.fonts.s
    }

    // ------------------------------------------------------- signal wiring

    Connections {
        target: _catalog
        function onCatalogChanged() { nav.rebuildModel(); }
        function onIconsChanged() {
            nav.refreshJobRows();
            if (nav.detailPagePushed)
                nav.refreshDetailAction();
        }
        function onScreenshotsChanged(id) {
            if (nav.detailPagePushed && id === nav.detailAppId)
                nav.rebuildDetailShots();
        }
    }

    Connections {
        target: _installer
        function onJobsChanged() {
            nav.refreshJobRows();
            if (nav.detailPagePushed)
                nav.refreshDetailAction();
            if (queueSheet.opened)
                nav.refreshQueueModel();
            nav.updateLocalInstallSheet();
        }
        function onStatusChanged() { nav.updateLocalInstallSheet(); }
        function onLogTextChanged() { nav.updateLocalInstallSheet(); }
        function onQueueIdle(ok, message) {
            nav.showToast(message);
            nav.refreshJobRows();
            if (queueSheet.opened)
                nav.refreshQueueModel();
        }
        function onFinished(ok, message) { nav.localInstallFinished(ok, message); }
    }

    Connections {
        target: _issues
        function onStatusChanged() {
            if (textOf(_issues.status) !== "")
                reportSheet.statusLine.text = _issues.status;
        }
        function onAttachmentsChanged() { nav.refreshAttachmentLabel(); }
        function onFinished(ok, message, issueId) {
            reportSheet.statusLine.text = nav.textOf(message);
            if (ok)
                nav.showToast("Report sent - reference " + issueId);
        }
    }

    Connections {
        target: _installed
        function onChanged() {
            nav.refreshJobRows();
            if (nav.appsPagePushed && nav.currentCategoryId === nav.updatesCategoryId)
                nav.rebuildAppModel();
        }
    }

    Connections {
        target: _app
        function onOpenBarRequested(path) {
            if (!_app.cardMode)
                nav.handleOpenBarFromSystem(path);
        }
        function onDeepLinkRequested(kind, query) {
            if (!_app.cardMode)
                nav.handleDeepLink(kind, query);
        }
    }

    // What arrived before the screen existed.
    Component.onCompleted: {
        if (_app.cardMode)
            return;
        if (textOf(_app.pendingOpenBar) !== "")
            handleOpenBarFromSystem(_app.pendingOpenBar);
        if (textOf(_app.pendingLinkKind) !== "")
            handleDeepLink(_app.pendingLinkKind, _app.pendingLinkQuery);
    }
}
