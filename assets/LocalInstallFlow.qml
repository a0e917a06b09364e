import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Installing a package file that is already on the device, in two steps:
// show it first, install it only on "Install". The local-install sheet and
// the Open-BAR card both show this page; each adds its own closing rule.
Rectangle {
    id: flow
    color: "#121212"

    // The installer service the page follows.
    property var installer: null
    // The status line before any file is shown.
    property string idleStatus: "..."
    // Whether "Install" is on show before any file is.
    property bool installShownInitially: true

    // One open attempt.
    property string localInstallJobId: ""
    property string pendingLocalBarPath: ""
    property string pendingLocalBarName: ""
    property string pageTitle: "Open BAR"
    property string localInstallPhase: "preview"
    property bool localInstallDone: false
    property bool localInstallClosing: false
    property bool localInstallSawActive: false
    // The title bar's Close.
    property bool closeEnabled: true
    readonly property bool installRunning: localInstallPhase === "running" && !localInstallDone

    // The platform's relative font sizes, in pixels for this screen.
    property real fontScale: width >= 1100 ? 1.3 : 1.0
    property var fonts: ({
        xxs: Math.round(18 * fontScale), xs: Math.round(21 * fontScale),
        s: Math.round(25 * fontScale), m: Math.round(30 * fontScale)
    })

    // Either Close was pressed; the owner applies its closing rule.
    signal closeClicked()

    // The text after the last "/" or "\", or the whole path without either.
    function barFileName(path) {
        var p = path ? String(path) : "";
        var cut = Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\"));
        return cut < 0 ? p : p.substring(cut + 1);
    }

    function textOf(value) {
        return value === undefined || value === null ? "" : String(value);
    }

    // Step 1: show the file. Nothing is installed yet.
    function openLocalBarPreview(path) {
        localInstallClosing = false;
        localInstallDone = false;
        localInstallSawActive = false;
        localInstallPhase = "preview";
        pageTitle = "Open BAR";
        localInstallJobId = "";
        pendingLocalBarPath = textOf(path);
        pendingLocalBarName = barFileName(pendingLocalBarPath);
        titleLabel.text = pendingLocalBarName;
        statusLabel.text = pendingLocalBarPath;
        statusLabel.visible = true;
        logLabel.text = "";
        logHeading.visible = false;
        logView.visible = false;
        closeEnabled = true;
        closeButton.visible = false;
        installButton.visible = true;
        installButton.enabled = true;
        resultLabel.visible = false;
        resultLabel.text = "";
        stopWorkingUi();
    }

    // Step 2: the user's explicit "Install".
    function confirmLocalInstall() {
        if (localInstallPhase !== "preview" || pendingLocalBarPath === "")
            return;
        localInstallPhase = "running";
        pageTitle = "Installing";
        localInstallDone = false;
        localInstallSawActive = false;
        localInstallJobId = "";
        installButton.visible = false;
        installButton.enabled = false;
        closeEnabled = false;
        closeButton.visible = false;
        resultLabel.visible = false;
        resultLabel.text = "";
        statusLabel.text = "Preparing...";
        statusLabel.visible = true;
        logHeading.visible = true;
        logView.visible = true;
        logLabel.text = "(starting...)";
        installer.installLocalBar(pendingLocalBarPath);
        localInstallJobId = "local:" + (pendingLocalBarName !== "" ? pendingLocalBarName
                                                                 : barFileName(pendingLocalBarPath));
        localInstallSawActive = true;
        startWorkingUi();
        updateInstallUi();
    }

    // Follows the job on every change the installer announces.
    function updateInstallUi() {
        if (localInstallClosing || localInstallPhase === "preview" || localInstallJobId === "")
            return;
        var state = textOf(installer.stateFor(localInstallJobId));
        var message = textOf(installer.messageFor(localInstallJobId));
        if (state === "queued_install" || state === "queued_download"
                || state === "downloading" || state === "installing")
            localInstallSawActive = true;
        if (!localInstallDone) {
            var status = message !== "" ? message : textOf(installer.status);
            statusLabel.text = status !== "" ? status : "...";
            statusLabel.visible = true;
            if (!spinner.running || !workingBlock.visible)
                startWorkingUi();
        }
        logHeading.visible = true;
        logView.visible = true;
        var log = textOf(installer.logText);
        logLabel.text = log !== "" ? log : "(waiting for log...)";
        if (localInstallDone)
            return;
        // A terminal state left from an earlier attempt counts only once
        // this attempt has seen its job active.
        if ((state === "succeeded" || state === "failed") && localInstallSawActive)
            markDone(state === "succeeded", message);
    }

    // The installer's finished signal; the sheet also takes it without a job
    // id while it is open.
    function installerFinished(ok, message, acceptWithoutJob) {
        if (localInstallPhase !== "running")
            return;
        if (localInstallJobId === "" && !acceptWithoutJob)
            return;
        localInstallSawActive = true;
        updateInstallUi();
        if (!localInstallDone)
            markDone(ok, message);
    }

    function markDone(ok, message) {
        localInstallDone = true;
        localInstallPhase = "done";
        pageTitle = ok ? "Installed" : "Install failed";
        statusLabel.text = "";
        statusLabel.visible = false;
        installButton.visible = false;
        closeEnabled = true;
        closeButton.visible = true;
        var text = textOf(message);
        resultLabel.text = ok ? "Install finished" : (text !== "" ? text : "Install failed");
        resultLabel.color = ok ? "#4CAF50" : "#FF6B6B";
        resultLabel.visible = true;
        stopWorkingUi();
    }

    function startWorkingUi() {
        workingBlock.visible = true;
        workingHint.visible = true;
        workingHint.opacity = 1.0;
        spinner.running = false;
        spinner.visible = true;
        spinner.running = true;
        pulse.stop();
        pulse.start();
    }

    function stopWorkingUi() {
        spinner.running = false;
        spinner.visible = false;
        pulse.stop();
        workingHint.opacity = 1.0;
        workingHint.visible = false;
        workingBlock.visible = false;
    }

    function hideButtons() {
        closeButton.visible = false;
        installButton.visible = false;
    }

    // Forgets the attempt: back to the preview phase with nothing followed.
    function forgetAttempt() {
        localInstallDone = false;
        localInstallSawActive = false;
        localInstallPhase = "preview";
        pageTitle = "Open BAR";
        localInstallJobId = "";
        pendingLocalBarPath = "";
        pendingLocalBarName = "";
    }

    // The page as it was created: no file, nothing followed.
    function resetToInitial() {
        localInstallClosing = false;
        forgetAttempt();
        titleLabel.text = "BAR package";
        statusLabel.text = idleStatus;
        statusLabel.visible = true;
        logLabel.text = "";
        logHeading.visible = false;
        logView.visible = false;
        closeEnabled = true;
        closeButton.visible = false;
        installButton.visible = installShownInitially;
        installButton.enabled = true;
        resultLabel.visible = false;
        resultLabel.text = "";
        stopWorkingUi();
    }

    Material.theme: Material.Dark
    Material.primary: "#7B2CBF"
    Material.accent: "#7B2CBF"

    Rectangle {
        id: titleBar
        objectName: "titleBar"
        width: parent.width
        height: 88
        color: "#1E1E1E"
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 3; color: "#7B2CBF" }
        Button {
            id: titleClose
            objectName: "titleClose"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: "Close"
            enabled: flow.closeEnabled
            font.pixelSize: flow.fonts.s
            font.capitalization: Font.MixedCase
            onClicked: flow.closeClicked()
        }
        Label {
            objectName: "pageTitle"
            anchors.centerIn: parent
            width: parent.width - 2 * (titleClose.width + 24)
            horizontalAlignment: Text.AlignHCenter
            text: flow.pageTitle
            color: "white"
            font.pixelSize: flow.fonts.m
            font.bold: true
            elide: Text.ElideRight
        }
    }

    ColumnLayout {
        anchors.top: titleBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        spacing: 0

        Label {
            id: titleLabel
            objectName: "titleLabel"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "BAR package"
            color: "white"
            font.pixelSize: flow.fonts.m
            font.bold: true
            wrapMode: Text.WrapAnywhere
        }
        Label {
            id: statusLabel
            objectName: "statusLabel"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: flow.idleStatus
            color: "#CCCCCC"
            font.pixelSize: flow.fonts.s
            wrapMode: Text.WrapAnywhere
        }
        Button {
            id: installButton
            objectName: "installButton"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.preferredHeight: 72
            visible: flow.installShownInitially
            text: "Install"
            highlighted: true
            font.pixelSize: flow.fonts.s
            font.capitalization: Font.MixedCase
            onClicked: flow.confirmLocalInstall()
        }
        ColumnLayout {
            id: workingBlock
            objectName: "workingBlock"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            visible: false
            spacing: 10
            BusyIndicator {
                id: spinner
                objectName: "spinner"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
                running: false
                visible: false
            }
            Label {
                id: workingHint
                objectName: "workingHint"
                Layout.alignment: Qt.AlignHCenter
                text: "Installing\u2026"
                color: "#C9A6FF"
                font.pixelSize: flow.fonts.m
                font.bold: true
                visible: false
                SequentialAnimation on opacity {
                    id: pulse
                    running: false
                    loops: Animation.Infinite
                    NumberAnimation { from: 1.0; to: 0.25; duration: 500; easing.type: Easing.InOutSine }
                    NumberAnimation { from: 0.25; to: 1.0; duration: 500; easing.type: Easing.InOutSine }
                }
            }
        }
        Label {
            id: resultLabel
            objectName: "resultLabel"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: false
            font.pixelSize: flow.fonts.s
            font.bold: true
            wrapMode: Text.Wrap
        }
        Button {
            id: closeButton
            objectName: "closeButton"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.preferredHeight: 72
            visible: false
            text: "Close"
            font.pixelSize: flow.fonts.s
            font.capitalization: Font.MixedCase
            onClicked: flow.closeClicked()
        }
        Label {
            id: logHeading
            objectName: "logHeading"
            Layout.topMargin: 16
            Layout.bottomMargin: 4
            visible: false
            text: "Log"
            color: "#888888"
            font.pixelSize: flow.fonts.xs
        }
        ScrollView {
            id: logView
            objectName: "logView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: false
            clip: true
            contentWidth: availableWidth
            Rectangle {
                width: logView.availableWidth
                implicitHeight: logLabel.implicitHeight + 20
                color: "#1A1A1A"
                Label {
                    id: logLabel
                    objectName: "logText"
                    x: 12
                    y: 10
                    width: parent.width - 24
                    color: "#B0B0B0"
                    font.pixelSize: flow.fonts.xxs
                    font.family: "Courier New"
                    wrapMode: Text.WrapAnywhere
                    textFormat: Text.PlainText
                }
            }
        }
        // Keeps the column at the top while the log is hidden.
        Item { Layout.fillHeight: !logView.visible }
    }
}
