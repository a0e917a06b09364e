import QtQuick
import QtTest

// The store's local-install sheet, wired to the installer the way the store
// screen wires it.
TestCase {
    id: tc
    name: "LocalInstallSheet"
    when: windowShown
    width: 720
    height: 1280
    visible: true

    property var sheet: null
    readonly property var sheetComponent: Qt.createComponent("qrc:/LocalInstallSheet.qml")

    QtObject {
        id: fakeNav
        property int rowRefreshes: 0
        function refreshJobRows() { rowRefreshes++; }
    }

    Connections {
        target: _installer
        enabled: tc.sheet !== null
        function onJobsChanged() { tc.sheet.updateLocalInstallSheet(); }
        function onStatusChanged() { tc.sheet.updateLocalInstallSheet(); }
        function onLogTextChanged() { tc.sheet.updateLocalInstallSheet(); }
        function onFinished(ok, message) { tc.sheet.installerFinished(ok, message); }
    }

    function init() {
        _installer.reset();
        _app.reset();
        fakeNav.rowRefreshes = 0;
        compare(sheetComponent.status, Component.Ready, sheetComponent.errorString());
        sheet = createTemporaryObject(sheetComponent, tc, { nav: fakeNav });
        verify(sheet);
    }

    function cleanup() {
        sheet = null;
    }

    function part(name) {
        var item = findChild(sheet.contentItem, name);
        verify(item, name);
        return item;
    }

    function openAndInstall(path) {
        sheet.handleOpenBarFromSystem(path);
        tryCompare(sheet, "opened", true);
        mouseClick(part("installButton"));
    }

    function test_initialState() {
        verify(!sheet.opened);
        sheet.open();
        tryCompare(sheet, "opened", true);
        compare(part("titleLabel").text, "BAR package");
        compare(part("statusLabel").text, "...");
        verify(part("installButton").visible);
        compare(sheet.installSheetPageTitle, "Open BAR");
    }

    function test_systemFileOpensThePreviewOnly() {
        _app.pendingOpenBar = "/accounts/1000/shared/downloads/Notes.bar";
        sheet.handleOpenBarFromSystem(_app.pendingOpenBar);
        tryCompare(sheet, "opened", true);
        compare(_app.pendingOpenBar, "");
        compare(part("titleLabel").text, "Notes.bar");
        compare(part("statusLabel").text, "/accounts/1000/shared/downloads/Notes.bar");
        compare(sheet.localInstallPhase, "preview");
        compare(_installer.installCalls.length, 0);
        sheet.handleOpenBarFromSystem("");
        compare(part("titleLabel").text, "Notes.bar");
        if (_shotDir !== "") {
            waitForRendering(tc);
            grabImage(tc).save(_shotDir + "/sheet-preview.png");
        }
    }

    function test_closeIsRefusedWhileRunning() {
        openAndInstall("/d/a.bar");
        compare(_installer.installCalls, ["/d/a.bar"]);
        compare(sheet.localInstallJobId, "local:a.bar");
        compare(sheet.installSheetPageTitle, "Installing");
        verify(!part("titleClose").enabled);
        sheet.closeLocalInstallSheet();
        keyClick(Qt.Key_Escape);
        verify(sheet.opened);
        compare(sheet.localInstallPhase, "running");
        _installer.setJob("local:a.bar", "installing", "Installing...");
        compare(part("logText").text, "(waiting for log...)");
        verify(part("workingBlock").visible);
        if (_shotDir !== "") {
            _installer.setLogText("--- Open BAR ---\n/d/a.bar\nReading MANIFEST...\nOpen local BAR: a (com.example.a)\n  path: /d/a.bar");
            wait(300);
            waitForRendering(tc);
            grabImage(tc).save(_shotDir + "/sheet-running.png");
        }
    }

    function test_outcome_data() {
        return [
            { tag: "succeeded", state: "succeeded", message: "Installed", title: "Installed",
              result: "Install finished", colour: "#4CAF50" },
            { tag: "failed", state: "failed", message: "Cannot read BAR manifest", title: "Install failed",
              result: "Cannot read BAR manifest", colour: "#FF6B6B" },
            { tag: "failed without message", state: "failed", message: "", title: "Install failed",
              result: "Install failed", colour: "#FF6B6B" }
        ];
    }

    function test_outcome(data) {
        openAndInstall("/d/a.bar");
        _installer.setJob("local:a.bar", data.state, data.message);
        compare(sheet.installSheetPageTitle, data.title);
        var result = part("resultLabel");
        compare(result.text, data.result);
        verify(Qt.colorEqual(result.color, data.colour), String(result.color));
        verify(part("closeButton").visible);
        verify(part("titleClose").enabled);
        if (_shotDir !== "" && data.tag === "failed") {
            _installer.setLogText("--- Open BAR ---\n/d/a.bar\nReading MANIFEST...\nCannot read BAR manifest: /d/a.bar");
            waitForRendering(tc);
            grabImage(tc).save(_shotDir + "/sheet-failed.png");
        }
        mouseClick(part("closeButton"));
        tryCompare(sheet, "opened", false);
        compare(fakeNav.rowRefreshes, 1);
        compare(sheet.localInstallPhase, "preview");
        compare(sheet.localInstallJobId, "");
        compare(sheet.pendingLocalBarPath, "");
    }

    function test_finishedWithEmptyMessage() {
        openAndInstall("/d/a.bar");
        _installer.emitFinished(false, "");
        compare(sheet.installSheetPageTitle, "Install failed");
        compare(part("resultLabel").text, "Install failed");
    }

    function test_closedByTheStoreForgetsTheAttempt() {
        openAndInstall("/d/a.bar");
        sheet.close();
        tryCompare(sheet, "opened", false);
        verify(!part("workingBlock").visible);
        compare(sheet.localInstallPhase, "preview");
        compare(sheet.localInstallJobId, "");
        compare(sheet.pendingLocalBarPath, "");
        compare(sheet.installSheetPageTitle, "Open BAR");
        // The job's end is no longer followed.
        _installer.setJob("local:a.bar", "succeeded", "Installed");
        compare(sheet.localInstallPhase, "preview");
    }

    function test_picker() {
        var picker = findChild(sheet, "barPicker");
        verify(picker);
        compare(picker.title, "Open BAR package");
        verify(picker.nameFilters[0].indexOf("*.bar") >= 0);
        compare(sheet.pickerFolders, ["/accounts/1000/shared/downloads", "/accounts/1000/shared/misc"]);
    }
}
