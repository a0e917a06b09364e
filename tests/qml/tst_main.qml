import QtQuick
import QtTest

// The real main.qml over the real services and the development store.
Item {
    id: top
    width: 1440
    height: 1440

    // A catalog service as an older build could give it: its own search finds
    // nothing and its flat list is missing, so only the category walk remains.
    component CatalogStandIn: QtObject {
        property bool busy: false
        property string status: ""
        property string error: ""
        property bool updateAvailable: false
        property string latestVersion: ""
        property var categories: []
        property var apps: []
        property int appCount: 0
        signal catalogChanged()
        signal iconsChanged()
        signal screenshotsChanged(string id)
        function search(q) { return []; }
        function editorPicks() { return []; }
        function appsInCategory(id) { return []; }
        function appById(id) { return ({}); }
        function iconLocalPath(id) { return ""; }
        function hasScreenshots(id) { return false; }
        function screenshotLocalPaths(id) { return []; }
        function prefetchScreenshots(id) {}
    }

    CatalogStandIn {
        id: nineCategories
        categories: {
            var out = [{ id: "Featured", title: "Featured", apps: [{ id: "hidden" }] }];
            for (var i = 1; i <= 9; ++i)
                out.push({ id: "c" + i, title: "Category " + i, apps: [{ id: "a" + i }] });
            return out;
        }
    }

    CatalogStandIn {
        id: twoCategoryApp
        categories: [
            { id: "Fernquarry", title: "Fernquarry", apps: [{ id: "dup", name: "Duo Notes", category: "Fernquarry" }] },
            { id: "Featured", title: "Featured", apps: [{ id: "feat", name: "Duo Hidden", category: "Featured" }] },
            { id: "Tools", title: "Tools", apps: [{ id: "dup", name: "Duo Notes", category: "Tools" },
                                                  { id: "solo", name: "Solo", category: "Tools" }] },
            { id: "Games", title: "Games", apps: [{ id: "dup", name: "Duo Notes", category: "Games" }] }
        ]
    }

    property var screen: null

    function makeScreen(w, h, extra) {
        var o = extra || {};
        o._screenWidth = w;
        o._screenHeight = h;
        var s = _screens.create(top, o);
        if (!s)
            console.warn(_screens.lastError());
        screen = s;
        return s;
    }

    function dropScreen() {
        _screens.holdInstalls(false);
        if (screen)
            screen.destroy();
        screen = null;
    }

    function find(name) { return findChildRecursive(screen, name); }

    function findChildRecursive(item, name) {
        if (!item)
            return null;
        if (item.objectName === name)
            return item;
        var kids = item.children || [];
        var sawContent = false;
        for (var i = 0; i < kids.length; ++i) {
            sawContent = sawContent || kids[i] === item.contentItem;
            var hit = findChildRecursive(kids[i], name);
            if (hit)
                return hit;
        }
        var extras = item.resources || [];
        for (var r = 0; r < extras.length; ++r) {
            if (extras[r] && extras[r].objectName === name)
                return extras[r];
        }
        if (item.contentItem && item.contentItem !== item && !sawContent) {
            var inContent = findChildRecursive(item.contentItem, name);
            if (inContent)
                return inContent;
        }
        return null;
    }

    function appWith(predicate) {
        var apps = _catalog.apps;
        for (var i = 0; i < apps.length; ++i) {
            if (predicate(apps[i]))
                return apps[i];
        }
        return null;
    }

    function rowIndex(model, id) {
        for (var i = 0; i < model.count; ++i) {
            if (model.get(i).id === id)
                return i;
        }
        return -1;
    }

    TestCase {
        name: "Layout"
        when: windowShown
        function cleanup() { dropScreen(); }

        function test_values_data() {
            return [
                { tag: "720x1280", w: 720, h: 1280, wide: false, cardW: 640, cardH: 100, listH: 116,
                  rowH: 118, colW: 180, icon: 88, catRowH: 136, shotW: 260 },
                { tag: "1440x1440", w: 1440, h: 1440, wide: true, cardW: 720, cardH: 156, listH: 172,
                  rowH: 180, colW: 240, icon: 104, catRowH: 132, shotW: 420 }
            ];
        }
        function test_values(d) {
            var nav = makeScreen(d.w, d.h);
            verify(nav);
            compare(nav.wideLayout, d.wide);
            compare(nav.featuredCardW, d.cardW);
            compare(nav.featuredCardH, d.cardH);
            compare(nav.featuredListH, d.listH);
            compare(nav.appRowH, d.rowH);
            compare(nav.actionColW, d.colW);
            compare(nav.listIconSize, d.icon);
            compare(nav.categoryRowH, d.catRowH);
            compare(nav.categoryCellGap, 6);
            compare(nav.shotW, d.shotW);
            compare(nav.shotH, d.shotW);
            fuzzyCompare(nav.appRowAspect, (d.w - 12) / d.rowH, 1e-9);
            fuzzyCompare(nav.categoryAspect, ((d.w - 18) / 2.0) / (d.catRowH + 6), 1e-9);
        }

        function test_gridHeight() {
            var nav = makeScreen(720, 1280, { _catalog: nineCategories });
            var grid = find("categoryGrid");
            compare(grid.height, 400, "before the first rebuild");
            nav.rebuildModel();
            compare(nav.homeCategoryCount, 9);
            compare(grid.height, 724);
            verify(grid.visible);
            for (var i = 0; i < nav.homeCategoryCount; ++i)
                verify(find("categoryModel").get(i).id !== "Featured");
        }

        function test_realCatalogGrid() {
            var nav = makeScreen(720, 1280);
            nav.rebuildModel();
            var model = find("categoryModel");
            verify(model.count > 0);
            compare(model.get(0).id, "Fernquarry", "the maker's category comes first");
            for (var i = 0; i < model.count; ++i) {
                verify(model.get(i).id !== "Featured");
                compare(model.get(i).gap, 6);
            }
            var rows = Math.max(1, Math.floor((model.count + 1) / 2));
            compare(find("categoryGrid").height, 2 + 12 + rows * 142);
            verify(nav.editorPickCount > 0);
            verify(find("featuredSection").visible);
            verify(!find("emptyState").visible);
        }
    }

    TestCase {
        name: "Search"
        when: windowShown
        function cleanup() { dropScreen(); }

        function test_featuredNeverFound() {
            var nav = makeScreen(720, 1280);
            nav.rebuildModel();
            nav.runHomeSearch("showcase");
            compare(nav.searchResultCount, 0);
            verify(find("noResultsNote").visible);
            compare(find("noResultsNote").text, "No apps match \"showcase\"");
            verify(!nav.appMatchesQuery({ id: "x", name: "Showcase", category: "Featured" }, "showcase"));
        }

        function test_spacesAreEmpty() {
            var nav = makeScreen(720, 1280);
            nav.rebuildModel();
            nav.runHomeSearch("quill");
            verify(nav.searchResultCount > 0);
            verify(find("homeSearchList").visible);
            nav.runHomeSearch("   ");
            compare(nav.homeSearchQuery, "");
            verify(find("homeBrowseScroll").visible);
            verify(!find("homeSearchList").visible);
            verify(!find("noResultsNote").visible);
        }

        function test_catalogSearchFirst() {
            var nav = makeScreen(720, 1280);
            nav.rebuildModel();
            nav.runHomeSearch("  MAPS  ".replace("MAPS", "QUILL"));
            var hits = _catalog.search("quill");
            compare(nav.searchResultCount, hits.length);
            compare(find("searchAppModel").get(0).id, hits[0].id);
        }

        function test_firstFallbackFindsPackageId() {
            var nav = makeScreen(720, 1280);
            var app = appWith(function (a) { return a.id === "cafe-finder"; });
            verify(app);
            // Package id and app id together: no single field holds it.
            var q = app.package_id + " " + app.id;
            compare(_catalog.search(q).length, 0);
            nav.runHomeSearch(q);
            compare(nav.searchResultCount, 1);
            compare(find("searchAppModel").get(0).id, "cafe-finder");
        }

        function test_secondFallbackOncePerApp() {
            var nav = makeScreen(720, 1280, { _catalog: twoCategoryApp });
            nav.runHomeSearch("duo");
            compare(nav.searchResultCount, 1);
            var model = find("searchAppModel");
            compare(model.get(0).id, "dup");
            compare(model.get(0).category, "Tools", "the maker's category is skipped");
        }

        function test_deepLinks() {
            var nav = makeScreen(720, 1280);
            nav.rebuildModel();
            _app.requestDeepLink("search", "quill");
            compare(nav.homeSearchQuery, "quill");
            compare(find("searchField").text, "quill");
            compare(_app.pendingLinkKind, "");
            _app.requestDeepLink("updates", "");
            compare(nav.currentCategoryId, "__updates__");
            compare(nav.currentCategoryTitle, "Updates");
            tryCompare(nav.stack, "busy", false);
            verify(nav.appsPagePushed);
            _app.requestDeepLink("search", "tiny");
            tryCompare(nav.stack, "depth", 1);
            tryVerify(function () { return !nav.appsPagePushed; });
            compare(nav.homeSearchQuery, "tiny");
        }
    }

    TestCase {
        name: "Rows"
        when: windowShown
        function cleanup() { dropScreen(); }

        function test_formatSize_data() {
            return [
                { tag: "1.5 MiB", bytes: 1.5 * 1048576, text: "1.5 MB" },
                { tag: "2 MiB", bytes: 2 * 1048576, text: "2 MB" },
                { tag: "1536", bytes: 1536, text: "2 KB" },
                { tag: "1024", bytes: 1024, text: "1 KB" },
                { tag: "1023", bytes: 1023, text: "1023 B" },
                { tag: "0", bytes: 0, text: "0 B" }
            ];
        }
        function test_formatSize(d) {
            var nav = makeScreen(720, 1280);
            compare(nav.formatSize(d.bytes), d.text);
        }

        function test_blurb_data() {
            var s72 = "";
            while (s72.length < 72)
                s72 += "abcdefghij".charAt(s72.length % 10);
            return [
                { tag: "72 stays whole", blurb: s72, desc: "", out: s72 },
                { tag: "73 is cut", blurb: s72 + "z", desc: "", out: s72.substring(0, 69) + "..." },
                { tag: "description when no blurb", blurb: "", desc: "Plain words", out: "Plain words" }
            ];
        }
        function test_blurb(d) {
            var nav = makeScreen(720, 1280);
            var row = nav.appRowFromCatalog({ id: "b", editor_pick_blurb: d.blurb, description: d.desc });
            compare(row.pickBlurb, d.out);
            compare(row.version, "0.0.0");
            compare(row.name, "b");
            compare(row.metaLine, "v0.0.0 | 0 B");
        }

        function test_resolveAction_data() {
            return [
                { tag: "queued download", state: "queued_download", current: false, action: "busy", label: "Queued" },
                { tag: "downloading", state: "downloading", current: false, action: "busy", label: "Downloading" },
                { tag: "queued install", state: "queued_install", current: false, action: "busy", label: "Queued" },
                { tag: "installing", state: "installing", current: false, action: "busy", label: "Installing" },
                { tag: "succeeded before the scan", state: "succeeded", current: false, action: "installed", label: "Installed", color: "green" },
                { tag: "failed on a current app", state: "failed", current: true, action: "installed", label: "Installed", color: "green" },
                { tag: "failed", state: "failed", current: false, action: "retry", label: "Retry", color: "red" },
                { tag: "idle, current", state: "idle", current: true, action: "installed", label: "Installed" },
                { tag: "idle, older on device", state: "idle", older: true, action: "update", label: "Update" },
                { tag: "idle, not installed", state: "idle", current: false, action: "install", label: "Install", color: "purple" }
            ];
        }
        function test_resolveAction(d) {
            var nav = makeScreen(720, 1280);
            var pkg = "com.screens.resolve";
            _installed.markRemoved(pkg);
            if (d.current)
                _installed.markInstalled(pkg, "2.0.0.9");
            else if (d.older)
                _installed.markInstalled(pkg, "1.0.0.3");
            var act = nav.resolveAction("resolve-app", pkg, "2.0.0.9", 0, d.state);
            _installed.markRemoved(pkg);
            compare(act.action, d.action);
            compare(act.label, d.label);
            if (d.color)
                compare(act.color, d.color);
        }

        function test_rowColours() {
            var nav = makeScreen(720, 1280);
            compare(nav.listColor("green"), "#4CAF50");
            compare(nav.listColor("red"), "#FF6B6B");
            compare(nav.listColor("purple"), "#7B2CBF");
            compare(nav.featuredColor("green"), "#A4E86A");
            compare(nav.featuredColor("red"), "#E8D5FF");
            compare(nav.featuredColor("purple"), "#E8D5FF");
        }

        function test_longPressRule_data() {
            return [
                { tag: "maker's app installed", fq: true, action: "installed", menu: true },
                { tag: "maker's app with update", fq: true, action: "update", menu: true },
                { tag: "maker's app not installed", fq: true, action: "install", menu: false },
                { tag: "maker's app queued", fq: true, action: "busy", menu: false },
                { tag: "other maker installed", fq: false, action: "installed", menu: false }
            ];
        }
        function test_longPressRule(d) {
            var nav = makeScreen(720, 1280);
            compare(nav.shouldShowAppMenu({ id: "x", isFernquarry: d.fq, storeAction: d.action }), d.menu);
        }

        function test_longPressOnRows() {
            var nav = makeScreen(720, 1280);
            _installed.markInstalled("com.fernquarry.ledgerly", "1.0.5");
            nav.rebuildModel();
            nav.openCategory("Fernquarry", "Fernquarry");
            tryCompare(nav.stack, "busy", false);
            var list = nav.appsListView;
            var model = find("appModel");
            var ledger = rowIndex(model, "ledgerly");
            verify(ledger >= 0);
            verify(nav.shouldShowAppMenu(model.get(ledger)));
            var menu = find("appMenu");
            // An app of the maker that is not installed: no menu.
            var other = rowIndex(model, "fernmail-lite");
            list.positionViewAtIndex(other, ListView.Beginning);
            var item = list.itemAtIndex(other);
            mousePress(item, 40, 40);
            wait(1000);
            mouseRelease(item, 40, 40);
            verify(!menu.opened);
            list.positionViewAtIndex(ledger, ListView.Beginning);
            item = list.itemAtIndex(ledger);
            mousePress(item, 40, 40);
            tryCompare(menu, "opened", true, 3000);
            mouseRelease(item, 40, 40);
            compare(nav.appMenuRow.id, "ledgerly");
            menu.close();
            _installed.markRemoved("com.fernquarry.ledgerly");
            // Another maker's installed app: no menu either.
            verify(!nav.openAppMenu({ id: "cafe-finder", isFernquarry: false, storeAction: "installed" }));
        }
    }

    TestCase {
        name: "Detail"
        when: windowShown
        function cleanup() { dropScreen(); }

        function openQuillPad(nav) {
            nav.rebuildModel();
            var model = find("editorPickModel");
            var i = rowIndex(model, "quillpad");
            verify(i >= 0);
            verify(nav.rowHasScreenshots(model.get(i)));
            nav.handleAppTap(nav.rowCopy(model.get(i)));
            tryCompare(nav.stack, "busy", false);
            verify(nav.detailPagePushed);
            compare(nav.detailAppId, "quillpad");
            tryCompare(nav, "detailShotCount", 3, 20000);
        }

        function test_tapWithScreenshotsOpensDetail() {
            var nav = makeScreen(720, 1280);
            openQuillPad(nav);
            compare(nav.detailName, "Quill Pad");
            verify(nav.detailMetaLine.indexOf("v1.2.0") === 0);
            verify(nav.detailMetaLine.indexOf(" | Fernquarry") > 0);
            verify(find("shotStrip").visible);
            compare(find("shotStrip").height, nav.shotH);
            nav.stack.pop();
            tryCompare(nav, "detailPagePushed", false);
            compare(nav.detailAppId, "");
            compare(nav.detailShotCount, 0);
        }

        function test_dragPaging_data() {
            // 720 wide: the threshold is floor(720 * 0.28) = 201 pixels.
            return [
                { tag: "left 201 moves on", start: 0, dx: -201, expect: 1 },
                { tag: "left 200 springs back", start: 0, dx: -200, expect: 0 },
                { tag: "right 201 moves back", start: 1, dx: 201, expect: 0 },
                { tag: "right 200 springs back", start: 1, dx: 200, expect: 1 },
                { tag: "no wrap at the start", start: 0, dx: 300, expect: 0 },
                { tag: "no wrap at the end", start: 2, dx: -300, expect: 2 }
            ];
        }
        function test_dragPaging(d) {
            var nav = makeScreen(720, 1280);
            openQuillPad(nav);
            nav.openShotViewer([d.start]);
            tryCompare(nav.stack, "busy", false);
            verify(nav.shotViewerPushed);
            var area = find("shotDragArea");
            verify(area);
            compare(nav.shotListView.width, 720);
            var x0 = 360 - d.dx / 2;
            mousePress(area, x0, 300);
            mouseMove(area, x0 + d.dx / 2, 300);
            mouseMove(area, x0 + d.dx, 300);
            mouseRelease(area, x0 + d.dx, 300);
            compare(nav.shotViewerIndex, d.expect);
            tryCompare(nav.shotListView, "contentX", d.expect * 720, 2000);
        }
    }

    TestCase {
        name: "Install"
        when: windowShown
        function cleanup() { dropScreen(); }

        function test_inPlaceOnIcons() {
            var nav = makeScreen(720, 1280);
            tryVerify(function () { return _catalog.iconLocalPath("tiny-tactics") !== ""; }, 20000);
            var iconUrl = _catalog.iconLocalPath("tiny-tactics");
            verify(_screens.dropCachedIcon(iconUrl));
            var loaded = false;
            function onCatalog() { loaded = true; }
            _catalog.catalogChanged.connect(onCatalog);
            // The catalog refuses a refresh while icons are still arriving.
            tryVerify(function () {
                if (!_catalog.busy && !loaded)
                    _catalog.refresh();
                return loaded;
            }, 30000);
            _catalog.catalogChanged.disconnect(onCatalog);
            var picks = find("editorPickModel");
            var i = rowIndex(picks, "tiny-tactics");
            verify(i >= 0);
            compare(picks.get(i).iconPath, "");
            var list = find("editorPicksList");
            list.positionViewAtIndex(i, ListView.Beginning);
            var card = list.itemAtIndex(i);
            verify(card);
            var count = find("categoryModel").count;
            tryVerify(function () { return picks.get(i).iconPath !== ""; }, 20000);
            verify(list.itemAtIndex(i) === card, "the card was updated, not recreated");
            compare(find("categoryModel").count, count);
        }

        // Tap Install on a row and follow it: Queued, Downloading, Installing, Installed.
        function test_endToEndInstall() {
            var nav = makeScreen(720, 1280);
            nav.rebuildModel();
            var app = appWith(function (a) { return a.id === "flashlight-plus"; });
            verify(app);
            verify(!_catalog.hasScreenshots(app.id));
            compare(_installed.storeAction(app.package_id, app.version, app.build_id), "install");
            nav.openCategory(app.category, app.category);
            tryCompare(nav.stack, "busy", false);
            var model = find("appModel");
            var i = rowIndex(model, app.id);
            nav.appsListView.positionViewAtIndex(i, ListView.Beginning);
            var row = nav.appsListView.itemAtIndex(i);
            var label = findChildRecursive(row, "rowAction");
            compare(label.text, "Install");
            var seen = [];
            function onLabel() {
                if (seen.length === 0 || seen[seen.length - 1] !== label.text)
                    seen.push(label.text);
            }
            label.textChanged.connect(onLabel);
            _screens.holdInstalls(true);
            mouseClick(row, row.width / 2, row.height / 2);
            compare(find("toast").text, "Queued: " + app.name);
            tryCompare(label, "text", "Installing", 30000);
            verify(nav.appsListView.itemAtIndex(i) === row, "the row was refreshed in place");

            // A queued or running app: "Already in queue" and the queue sheet.
            mouseClick(row, row.width / 2, row.height / 2);
            compare(find("toast").text, "Already in queue");
            tryCompare(find("queueSheet"), "opened", true);
            verify(nav.queueItemCount >= 1);
            find("queueSheet").close();

            _screens.holdInstalls(false);
            tryCompare(label, "text", "Installed", 30000);
            tryCompare(find("toast"), "text", "Done - 1 installed", 30000);
            label.textChanged.disconnect(onLabel);
            // Between download and install the job waits in the install queue: "Queued" again.
            compare(seen, ["Queued", "Downloading", "Queued", "Installing", "Installed"]);
            compare(model.get(i).actionColor, "green");
        }
    }

    // The controller as a device without a PIN would publish it.
    QtObject {
        id: pinlessController
        property string pendingOpenBar: ""
        property bool cardMode: false
        property string devicePin: ""
        property string pendingLinkKind: ""
        property string pendingLinkQuery: ""
        property string makerUrl: "https://fernquarry.example/kestrova"
        property int copies: 0
        signal openBarRequested(string path)
        signal deepLinkRequested(string kind, string query)
        function clearPendingLink() {}
        function clearPendingOpenBar() {}
        function copyToClipboard(text) { ++copies; }
        function openExternalUrl(url) { return true; }
    }

    // Package records as the installed-app scan could report them.
    QtObject {
        id: installedStandIn
        property var bars: ({})
        property var live: ({})
        signal changed()
        function refresh() {}
        function compareToCatalog(pkg, version, buildId) { return "none"; }
        function storeAction(pkg, version, buildId) { return "install"; }
        function isInstalled(pkg) { return live[pkg] !== undefined || bars[pkg] !== undefined; }
        function installedVersion(pkg) { return live[pkg] === undefined ? "" : live[pkg]; }
        function barOnDisk(pkg) { return bars[pkg] === undefined ? ({}) : bars[pkg]; }
        function barVersionOnDisk(pkg) { return bars[pkg] === undefined ? "" : bars[pkg].version; }
        function barVersionsOnDisk() {
            var out = {};
            for (var k in bars)
                out[k.toLowerCase()] = bars[k].version;
            return out;
        }
    }

    // A reporter whose upload the server refuses.
    QtObject {
        id: refusingReporter
        property bool busy: false
        property int progress: 0
        property string phase: "idle"
        property string status: ""
        property string error: ""
        property var attachments: []
        signal finished(bool ok, string message, string issueId)
        function reset() { phase = "idle"; progress = 0; status = ""; error = ""; }
        function clearAttachments() {}
        function addAttachment(path) { return false; }
        function localTimePrefill() { return "2026-12-15 06:30"; }
        function localOffsetLabel() { return "UTC+01:00"; }
        function logSizeLabelFor(appId) { return ""; }
        function submit(args) {
            busy = true;
            phase = "uploading";
            progress = 60;
            busy = false;
            phase = "failed";
            status = "Upload failed: HTTP 413";
            finished(false, status, "");
            return true;
        }
    }

    TestCase {
        name: "AboutPage"
        when: windowShown
        function cleanup() { dropScreen(); }

        function test_pinShownAndCopied() {
            var nav = makeScreen(720, 1280);
            nav.openAboutPage();
            tryCompare(nav.stack, "busy", false);
            nav.openAboutPage();
            compare(nav.stack.depth, 2, "pushed once only");
            compare(find("aboutPin").text, "2A3B4C5D");
            verify(find("aboutCopy").enabled);
            compare(find("aboutVersion").text, "Version 2.0.31.108");
            compare(find("aboutMakerUrl").text, _app.makerUrl);
            nav.copyDeviceIdentifier();
            compare(find("toast").text, "Device identifier copied");
            nav.stack.pop();
            tryCompare(nav, "aboutPagePushed", false);
        }

        function test_noPin() {
            var nav = makeScreen(720, 1280, { _app: pinlessController });
            nav.openAboutPage();
            tryCompare(nav.stack, "busy", false);
            compare(find("aboutPin").text, "Unavailable");
            verify(!find("aboutCopy").enabled);
            nav.copyDeviceIdentifier();
            compare(find("toast").text, "Device identifier unavailable");
            compare(pinlessController.copies, 0);
        }
    }

    CatalogStandIn { id: updatingCatalog }

    TestCase {
        name: "ClientUpdatePrompt"
        when: windowShown
        function cleanup() {
            updatingCatalog.updateAvailable = false;
            dropScreen();
        }

        function test_body_data() {
            return [
                { tag: "with version", version: "2.1.0",
                  body: "Kestrova 2.1.0 is available.\n\nDownload it from fernquarry.example, then sideload the BAR." },
                { tag: "without version", version: "",
                  body: "A newer Kestrova is on fernquarry.example.\nDownload it from there, then sideload the BAR." }
            ];
        }

        function test_body(d) {
            updatingCatalog.latestVersion = d.version;
            var nav = makeScreen(720, 1280, { _catalog: updatingCatalog });
            var dialog = find("clientUpdateDialog");
            verify(!dialog.opened, "no prompt before the flag turns true");
            updatingCatalog.updateAvailable = true;
            tryCompare(dialog, "opened", true);
            compare(dialog.title, "Update available");
            compare(dialog.text, d.body);
        }

        function test_openSiteOnlyOnRequest() {
            var before = _app.openedUrls.length;
            var nav = makeScreen(720, 1280, { _catalog: updatingCatalog });
            var dialog = find("clientUpdateDialog");
            compare(_app.openedUrls.length, before, "nothing opened at start-up");
            updatingCatalog.updateAvailable = true;
            tryCompare(dialog, "opened", true);
            dialog.reject();
            tryCompare(dialog, "opened", false);
            compare(_app.openedUrls.length, before, "Later opens nothing");
            // Shown again the next time the flag turns true; Open site twice opens twice.
            for (var i = 1; i <= 2; ++i) {
                updatingCatalog.updateAvailable = false;
                updatingCatalog.updateAvailable = true;
                tryCompare(dialog, "opened", true);
                dialog.accept();
                tryCompare(dialog, "opened", false);
                compare(_app.openedUrls.length, before + i);
                compare(_app.openedUrls[before + i - 1], _app.makerUrl);
            }
        }
    }

    // On a desktop the scene is scaled to fit the window; popups live in the
    // window's overlay and must carry the same scale once they are open.
    TestCase {
        name: "PopupScale"
        when: windowShown
        function cleanup() {
            updatingCatalog.updateAvailable = false;
            dropScreen();
        }

        function test_popupKeepsSceneScale_data() {
            return [{ tag: "update prompt", popup: "clientUpdateDialog" },
                    { tag: "app menu", popup: "appMenu" },
                    { tag: "overflow menu", popup: "overflowMenu" }];
        }

        function test_popupKeepsSceneScale(d) {
            var nav = makeScreen(720, 1280, { _catalog: updatingCatalog });
            nav.scale = 0.5;
            var popup = find(d.popup);
            if (d.popup === "clientUpdateDialog")
                updatingCatalog.updateAvailable = true;
            else
                popup.open();
            tryCompare(popup, "opened", true);
            compare(popup.scale, 0.5);
            verify(popup.x * 0.5 + popup.width * popup.scale <= nav.width * nav.scale,
                   "inside the scene's right edge");
        }
    }

    TestCase {
        name: "ReportSheet"
        when: windowShown
        function cleanup() {
            var sheet = screen ? find("reportSheet") : null;
            if (sheet && sheet.opened)
                sheet.close();
            installedStandIn.bars = {};
            installedStandIn.live = {};
            if (!_issues.busy) {
                _issues.reset();
                _issues.clearAttachments();
            }
            dropScreen();
        }

        function optionValues(drop) {
            var out = [];
            for (var i = 0; i < drop.count; ++i)
                out.push(drop.valueAt(i));
            return out;
        }

        function makerApps() {
            var out = [];
            var apps = _catalog.apps;
            for (var i = 0; i < apps.length; ++i) {
                var a = apps[i];
                if ((a.source === "fernquarry" || a.category === "Fernquarry") && a.id !== "kestrova")
                    out.push(a);
            }
            return out;
        }

        function test_preselection() {
            var nav = makeScreen(720, 1280);
            var sheet = find("reportSheet");
            var apps = makerApps();
            verify(apps.length >= 1, "the sample store has apps of the maker");
            nav.actionAppId = "";
            nav.openReportSheet();
            tryCompare(sheet, "opened", true);
            compare(sheet.appDrop.currentValue, "kestrova");
            compare(nav.actionAppName, "Kestrova");
            compare(nav.actionPackageId, "com.fernquarry.kestrova");
            var values = optionValues(sheet.appDrop);
            compare(values[0], "kestrova");
            compare(values.length, apps.length + 1);
            sheet.close();

            var last = apps[apps.length - 1];
            nav.reportFromRow(nav.appRowFromCatalog(last));
            tryCompare(sheet, "opened", true);
            compare(sheet.appDrop.currentValue, last.id);
            compare(nav.actionAppId, last.id);
            compare(sheet.timeZoneLine.text.indexOf("Device time zone "), 0);
            verify(sheet.when.text !== "");
            verify(sheet.attachLogs.checked);
        }

        function test_orderInstalledFirst() {
            var apps = makerApps();
            if (apps.length < 2)
                skip("needs two apps of the maker");
            // The alphabetically last one is installed: it moves right after the store.
            var sorted = apps.slice().sort(function (x, y) {
                return x.name.toLowerCase() < y.name.toLowerCase() ? -1 : 1;
            });
            var pick = sorted[sorted.length - 1];
            var live = {};
            live[pick.package_id] = "0.9";
            installedStandIn.live = live;
            var nav = makeScreen(720, 1280, { _installed: installedStandIn });
            nav.openReportSheet();
            var drop = find("reportSheet").appDrop;
            var values = optionValues(drop);
            compare(values[0], "kestrova");
            compare(values[1], pick.id);
            compare(values[2], sorted[0].id);
        }

        function test_packageLine_data() {
            return [
                { tag: "package on disk with path", bar: { version: "1.2.3", path: "/var/android/x.bar" },
                  live: "", line: "BAR  1.2.3  from /var/android/x.bar", installed: "1.2.3", option: "  v1.2.3" },
                { tag: "package on disk without path", bar: { version: "1.2.3" },
                  live: "", line: "BAR  1.2.3", installed: "1.2.3", option: "  v1.2.3" },
                { tag: "sideloaded, live only", bar: null, live: "4.5.6",
                  line: "on device 4.5.6", installed: "4.5.6", option: "" },
                { tag: "neither", bar: null, live: "",
                  line: "BAR not found under /var/android", installed: "", option: "" }
            ];
        }

        function test_packageLine(d) {
            var app = makerApps()[0];
            var bars = {}, live = {};
            if (d.bar)
                bars[app.package_id] = d.bar;
            if (d.live !== "")
                live[app.package_id] = d.live;
            installedStandIn.bars = bars;
            installedStandIn.live = live;
            var nav = makeScreen(720, 1280, { _installed: installedStandIn });
            nav.actionAppId = app.id;
            nav.openReportSheet();
            var sheet = find("reportSheet");
            compare(sheet.packageLine.text, d.line);
            compare(nav.actionInstalledVersion, d.installed);
            compare(sheet.appDrop.currentText, app.name + d.option);
        }

        function test_submittedEndToEnd() {
            var nav = makeScreen(720, 1280);
            var sheet = find("reportSheet");
            nav.actionAppId = "";
            nav.openReportSheet();
            tryCompare(sheet, "opened", true);
            compare(sheet.attachmentLine.text, "No screenshots attached");
            var shot = decodeURIComponent(Qt.resolvedUrl("../../assets/images/ic_info.png").toString()
                                          .replace(/^file:\/\//, ""));
            nav.attachScreenshots([shot]);
            compare(nav.attachCount, 1);
            compare(sheet.attachmentLine.text.indexOf("1. ic_info.png  ("), 0);
            sheet.description.text = "The list froze after a refresh.";
            var progress = sheet.progressBar;
            verify(!progress.visible, "no bar while idle");
            nav.submitReport();
            compare(sheet.dismissEnabled, !_issues.busy);
            if (_issues.busy)
                verify(!sheet.submitButton.enabled);
            tryCompare(_issues, "phase", "done", 60000);
            verify(_issues.lastIssueId !== "");
            tryCompare(find("toast"), "text", "Report sent - reference " + _issues.lastIssueId);
            compare(progress.barState, "complete");
            verify(progress.visible);
            verify(sheet.dismissEnabled);
            verify(!sheet.submitButton.enabled, "a sent report is not sent twice");
            verify(Qt.colorEqual(sheet.statusLine.color, "#9A93A8"));

            // Closing when idle resets the reporter and its attachments.
            nav.onReportSheetClosed();
            compare(_issues.phase, "idle");
            compare(nav.attachCount, 0);
            compare(sheet.attachmentLine.text, "No screenshots attached");
        }

        function test_failedUploadInRed() {
            refusingReporter.reset();
            var nav = makeScreen(720, 1280, { _issues: refusingReporter });
            var sheet = find("reportSheet");
            nav.openReportSheet();
            nav.submitReport();
            compare(refusingReporter.phase, "failed");
            compare(sheet.statusLine.text, "Upload failed: HTTP 413");
            verify(Qt.colorEqual(sheet.statusLine.color, "#FF6B6B"));
            var progress = sheet.progressBar;
            verify(progress.visible);
            compare(progress.barState, "error");
            verify(sheet.submitButton.enabled, "a failed report can be sent again");
        }
    }
}
