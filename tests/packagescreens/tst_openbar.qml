import QtQuick
import QtTest

// The Open-BAR card against stand-ins of the installer and the controller.
TestCase {
    id: tc
    name: "OpenBarCard"
    when: windowShown
    width: 720
    height: 1280
    visible: true

    property var card: null
    readonly property var cardComponent: Qt.createComponent("qrc:/OpenBar.qml")

    function init() {
        _installer.reset();
        _app.reset();
        compare(cardComponent.status, Component.Ready, cardComponent.errorString());
        card = createTemporaryObject(cardComponent, tc);
        verify(card);
    }

    function part(name) {
        var item = findChild(card, name);
        verify(item, name);
        return item;
    }

    function shot(name) {
        if (_shotDir === "")
            return;
        // Let the spinner draw a few frames first.
        wait(300);
        waitForRendering(card);
        grabImage(card).save(_shotDir + "/" + name + ".png");
    }

    function startInstall(path) {
        _app.requestOpenBar(path);
        mouseClick(part("installButton"));
    }

    function test_waitsForAFile() {
        compare(part("titleLabel").text, "BAR package");
        compare(part("statusLabel").text, "Waiting for file...");
        verify(!part("installButton").visible);
        verify(!part("closeButton").visible);
        compare(card.pageTitle, "Open BAR");
        card.openLocalBarPreview("");
        compare(part("titleLabel").text, "BAR package");
    }

    function test_takesThePendingPathWhenCreated() {
        _app.pendingOpenBar = "/accounts/1000/shared/downloads/Pending.bar";
        var other = createTemporaryObject(cardComponent, tc);
        compare(other.pendingLocalBarName, "Pending.bar");
        compare(_app.pendingOpenBar, "");
    }

    function test_previewStartsNoJob() {
        _app.requestOpenBar("/accounts/1000/shared/downloads/Weather Pro.bar");
        compare(_app.pendingOpenBar, "");
        compare(part("titleLabel").text, "Weather Pro.bar");
        compare(part("statusLabel").text, "/accounts/1000/shared/downloads/Weather Pro.bar");
        verify(part("installButton").visible);
        verify(part("titleClose").enabled);
        verify(!part("logView").visible);
        compare(card.localInstallPhase, "preview");
        compare(card.localInstallJobId, "");
        compare(_installer.installCalls.length, 0);
        shot("card-preview");
    }

    function test_barFileName_data() {
        return [
            { tag: "slash", path: "/accounts/1000/shared/downloads/a.bar", name: "a.bar" },
            { tag: "backslash", path: "C:\\x\\a.bar", name: "a.bar" },
            { tag: "mixed, backslash last", path: "/x/y\\b.bar", name: "b.bar" },
            { tag: "mixed, slash last", path: "C:\\x/c.bar", name: "c.bar" },
            { tag: "no separator", path: "d.bar", name: "d.bar" },
            { tag: "trailing separator", path: "/x/", name: "" }
        ];
    }

    function test_barFileName(data) {
        compare(card.barFileName(data.path), data.name);
    }

    function test_backslashPathShowsTheFileName() {
        _app.requestOpenBar("C:\\x\\a.bar");
        compare(part("titleLabel").text, "a.bar");
        mouseClick(part("installButton"));
        compare(card.localInstallJobId, "local:a.bar");
    }

    function test_runningRefusesToClose() {
        startInstall("/accounts/1000/shared/downloads/Weather Pro.bar");
        compare(_installer.installCalls, ["/accounts/1000/shared/downloads/Weather Pro.bar"]);
        compare(card.localInstallJobId, "local:Weather Pro.bar");
        compare(card.localInstallPhase, "running");
        compare(card.pageTitle, "Installing");
        verify(!part("installButton").visible);
        verify(!part("titleClose").enabled);
        verify(!part("closeButton").visible);
        verify(part("workingBlock").visible);
        verify(part("spinner").running);
        compare(part("workingHint").text, "Installing\u2026");
        card.requestClose();
        mouseClick(part("titleClose"));
        compare(_app.cardDoneCount, 0);
        compare(card.localInstallPhase, "running");
    }

    function test_emptyLogWhileRunning() {
        startInstall("/accounts/1000/shared/downloads/Weather Pro.bar");
        _installer.setJob("local:Weather Pro.bar", "queued_install", "Preparing...");
        compare(part("logText").text, "(waiting for log...)");
        compare(part("statusLabel").text, "Preparing...");
        _installer.setJob("local:Weather Pro.bar", "installing", "");
        _installer.setStatus("Installing Weather Pro...");
        compare(part("statusLabel").text, "Installing Weather Pro...");
        _installer.setLogText("--- Open BAR ---\n/accounts/1000/shared/downloads/Weather Pro.bar\nReading MANIFEST...");
        compare(part("logText").text, "--- Open BAR ---\n/accounts/1000/shared/downloads/Weather Pro.bar\nReading MANIFEST...");
        verify(card.localInstallSawActive);
        shot("card-running");
    }

    function test_outcome_data() {
        return [
            { tag: "job succeeded", finished: false, ok: true, message: "Installed",
              title: "Installed", result: "Install finished", colour: "#4CAF50" },
            { tag: "job failed", finished: false, ok: false, message: "Install script failed (exit 1)",
              title: "Install failed", result: "Install script failed (exit 1)", colour: "#FF6B6B" },
            { tag: "job failed without message", finished: false, ok: false, message: "",
              title: "Install failed", result: "Install failed", colour: "#FF6B6B" },
            { tag: "finished ok", finished: true, ok: true, message: "Installed Weather",
              title: "Installed", result: "Install finished", colour: "#4CAF50" },
            { tag: "finished failed without message", finished: true, ok: false, message: "",
              title: "Install failed", result: "Install failed", colour: "#FF6B6B" }
        ];
    }

    function test_outcome(data) {
        startInstall("/accounts/1000/shared/downloads/Weather Pro.bar");
        _installer.setLogText("--- Open BAR ---\n/accounts/1000/shared/downloads/Weather Pro.bar");
        if (data.finished)
            _installer.emitFinished(data.ok, data.message);
        else
            _installer.setJob("local:Weather Pro.bar", data.ok ? "succeeded" : "failed", data.message);
        compare(card.localInstallPhase, "done");
        compare(card.pageTitle, data.title);
        var result = part("resultLabel");
        verify(result.visible);
        compare(result.text, data.result);
        verify(Qt.colorEqual(result.color, data.colour), String(result.color));
        verify(!part("statusLabel").visible);
        verify(!part("workingBlock").visible);
        verify(part("titleClose").enabled);
        verify(part("closeButton").visible);
        // Later news of the same job changes nothing.
        _installer.emitFinished(!data.ok, "late");
        compare(result.text, data.result);
        if (data.ok && data.finished)
            shot("card-done");
        mouseClick(part("closeButton"));
        compare(_app.cardDoneCount, 1);
    }

    function test_pooledCardShowsTheNextFileWithoutTheOldLog() {
        startInstall("/d/first.bar");
        _installer.setLogText("--- Open BAR ---\n/d/first.bar");
        _installer.setJob("local:first.bar", "succeeded", "Installed");
        mouseClick(part("closeButton"));
        compare(_app.cardDoneCount, 1);
        _app.poolCard();
        compare(part("titleLabel").text, "BAR package");
        compare(part("statusLabel").text, "Waiting for file...");
        compare(card.pageTitle, "Open BAR");
        compare(card.localInstallJobId, "");
        verify(!part("logView").visible);
        verify(!part("resultLabel").visible);
        verify(!part("installButton").visible);
        _app.requestOpenBar("/d/second.bar");
        compare(part("titleLabel").text, "second.bar");
        compare(part("logText").text, "");
        verify(!part("logView").visible);
        verify(!part("resultLabel").visible);
        verify(part("installButton").visible);
        compare(card.localInstallPhase, "preview");
        // The previous job's news is not followed any more.
        _installer.emitFinished(false, "old");
        compare(card.localInstallPhase, "preview");
    }

    function test_newFileWhileRunningReplacesThePreview() {
        startInstall("/d/a.bar");
        _app.requestOpenBar("/d/b.bar");
        compare(card.localInstallPhase, "preview");
        compare(part("titleLabel").text, "b.bar");
        verify(part("titleClose").enabled);
        verify(!part("workingBlock").visible);
        _installer.setJob("local:a.bar", "succeeded", "Installed");
        compare(card.localInstallPhase, "preview");
    }
}
