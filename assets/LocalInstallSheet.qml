import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs

// The full store's local-install sheet: a package file handed over by the
// system, or picked with "Open", shown first and installed on "Install".
// The store creates it on first use and forwards the installer's signals to
// updateLocalInstallSheet() and installerFinished().
Popup {
    id: installSheet
    objectName: "installSheet"

    // The store screen; its app rows are refreshed in place after a close.
    property var nav: null

    property alias localInstallJobId: flow.localInstallJobId
    property alias pendingLocalBarPath: flow.pendingLocalBarPath
    property alias pendingLocalBarName: flow.pendingLocalBarName
    property alias installSheetPageTitle: flow.pageTitle
    property alias localInstallPhase: flow.localInstallPhase
    property alias localInstallDone: flow.localInstallDone
    property alias localInstallClosing: flow.localInstallClosing
    property alias localInstallSawActive: flow.localInstallSawActive

    // Where the package picker starts, and what it shows.
    readonly property var pickerFolders: ["/accounts/1000/shared/downloads", "/accounts/1000/shared/misc"]

    modal: true
    focus: true
    closePolicy: flow.installRunning ? Popup.NoAutoClose : Popup.CloseOnEscape
    x: 0
    y: 0
    width: parent ? parent.width : 720
    height: parent ? parent.height : 1280
    padding: 0
    background: Rectangle { color: "#121212" }

    function barFileName(path) { return flow.barFileName(path); }
    function confirmLocalInstall() { flow.confirmLocalInstall(); }
    function markLocalInstallDone(ok, message) { flow.markDone(ok, message); }
    function startInstallWorkingUi() { flow.startWorkingUi(); }
    function stopInstallWorkingUi() { flow.stopWorkingUi(); }

    function openLocalBarPreview(path) {
        flow.openLocalBarPreview(path);
        open();
    }

    function updateLocalInstallSheet() {
        if (!opened && flow.localInstallJobId === "")
            return;
        flow.updateInstallUi();
    }

    function installerFinished(ok, message) {
        flow.installerFinished(ok, message, opened);
    }

    // A package the system handed to the running store.
    function handleOpenBarFromSystem(path) {
        var p = flow.textOf(path);
        if (p === "")
            return;
        openLocalBarPreview(p);
        _app.clearPendingOpenBar();
    }

    function closeLocalInstallSheet() {
        if (flow.localInstallClosing || flow.installRunning)
            return;
        flow.localInstallClosing = true;
        flow.localInstallDone = false;
        flow.localInstallSawActive = false;
        flow.localInstallPhase = "preview";
        flow.pageTitle = "Open BAR";
        flow.stopWorkingUi();
        flow.closeEnabled = true;
        flow.hideButtons();
        flow.localInstallJobId = "";
        flow.pendingLocalBarPath = "";
        flow.pendingLocalBarName = "";
        close();
        if (nav && nav.refreshJobRows)
            nav.refreshJobRows();
        flow.localInstallClosing = false;
    }

    // The "Open" action's package picker.
    function openBarPicker() {
        barPicker.currentFolder = _app.firstDeviceFolder(pickerFolders);
        barPicker.open();
    }

    onOpened: {
        if (flow.installRunning)
            flow.startWorkingUi();
    }
    onClosed: {
        flow.stopWorkingUi();
        if (!flow.localInstallClosing)
            flow.forgetAttempt();
    }

    contentItem: LocalInstallFlow {
        id: flow
        installer: _installer
        idleStatus: "..."
        installShownInitially: true
        onCloseClicked: installSheet.closeLocalInstallSheet()
    }

    FileDialog {
        id: barPicker
        objectName: "barPicker"
        title: "Open BAR package"
        fileMode: FileDialog.OpenFile
        nameFilters: ["BAR package (*.bar)", "All files (*)"]
        onAccepted: {
            var url = selectedFile.toString();
            installSheet.openLocalBarPreview(decodeURIComponent(url.replace(/^file:\/\//, "")));
        }
    }
}
