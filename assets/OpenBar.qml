import QtQuick

// The Open-BAR card: a single page another application opens over itself
// to install one package file. Closing it hands control back ("card done");
// the platform may keep it for the next file (cardPooled).
Item {
    id: root
    objectName: "openBarCard"
    width: _screenWidth
    height: 1280

    property alias localInstallJobId: flow.localInstallJobId
    property alias pendingLocalBarPath: flow.pendingLocalBarPath
    property alias pendingLocalBarName: flow.pendingLocalBarName
    property alias pageTitle: flow.pageTitle
    property alias localInstallPhase: flow.localInstallPhase
    property alias localInstallDone: flow.localInstallDone
    property alias localInstallClosing: flow.localInstallClosing
    property alias localInstallSawActive: flow.localInstallSawActive

    function barFileName(path) { return flow.barFileName(path); }
    function confirmLocalInstall() { flow.confirmLocalInstall(); }
    function markDone(ok, message) { flow.markDone(ok, message); }
    function updateInstallUi() { flow.updateInstallUi(); }
    function startWorkingUi() { flow.startWorkingUi(); }
    function stopWorkingUi() { flow.stopWorkingUi(); }

    function openLocalBarPreview(path) {
        if (flow.textOf(path) === "")
            return;
        flow.openLocalBarPreview(path);
    }

    // The card closes only when no install is running.
    function requestClose() {
        if (flow.installRunning)
            return;
        flow.localInstallClosing = true;
        flow.stopWorkingUi();
        _app.cardDone();
    }

    function resetForPool() { flow.resetToInitial(); }

    LocalInstallFlow {
        id: flow
        anchors.fill: parent
        installer: _installer
        idleStatus: "Waiting for file..."
        installShownInitially: false
        onCloseClicked: root.requestClose()
    }

    Connections {
        target: _installer
        function onJobsChanged() { flow.updateInstallUi(); }
        function onStatusChanged() { flow.updateInstallUi(); }
        function onLogTextChanged() { flow.updateInstallUi(); }
        function onFinished(ok, message) { flow.installerFinished(ok, message, false); }
    }

    Connections {
        target: _app
        function onOpenBarRequested(path) {
            root.openLocalBarPreview(path);
            _app.clearPendingOpenBar();
        }
        function onCardPooled() { root.resetForPool(); }
    }

    Component.onCompleted: {
        if (flow.textOf(_app.pendingOpenBar) !== "") {
            openLocalBarPreview(_app.pendingOpenBar);
            _app.clearPendingOpenBar();
        }
    }
}
