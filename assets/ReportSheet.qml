import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Controls.Material

// Collects an issue report about the store or one of the maker's apps and
// hands it to the issue reporter. While a report is on its way the sheet
// keeps its state and cannot be dismissed.
Sheet {
    id: sheet
    property var store
    property alias appDrop: reportAppDrop
    property alias packageLine: reportBarVerLabel
    property alias description: reportDesc
    property alias when: reportWhen
    property alias timeZoneLine: reportTzLabel
    property alias attachLogs: reportLogs
    property alias logLine: reportLogsLabel
    property alias attachmentLine: attachLabel
    property alias statusLine: reportStatus
    property alias submitButton: reportSubmit
    property alias progressBar: reportProgress
    readonly property bool busy: _issues.busy
    readonly property string phase: _issues.phase

    objectName: "reportSheet"
    title: "Report an issue"
    dismissEnabled: !busy
    onDismissed: {
        close();
        store.onReportSheetClosed();
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        Column {
            id: column
            width: scroll.availableWidth
            topPadding: 16
            bottomPadding: 32
            leftPadding: 24
            rightPadding: 24
            enabled: !sheet.busy
            property int innerW: width - 48

            ComboBox {
                id: reportAppDrop
                objectName: "reportAppDrop"
                width: column.innerW
                textRole: "text"
                valueRole: "value"
                model: ListModel { id: appOptions }
                font.pixelSize: sheet.store.fonts.s
                onCurrentIndexChanged: {
                    if (!sheet.store.reportFilling && currentIndex >= 0)
                        sheet.store.applyReportApp(appOptions.get(currentIndex).value);
                }
            }
            Gap { h: 4 }
            Note { id: reportBarVerLabel; objectName: "reportBarVerLabel" }

            Gap { h: 20 }
            Caption { text: "What went wrong?" }
            TextArea {
                id: reportDesc
                objectName: "reportDesc"
                width: column.innerW
                height: 300
                wrapMode: TextEdit.Wrap
                placeholderText: "What you did, what you expected, what happened instead."
                font.pixelSize: sheet.store.fonts.s
            }

            Gap { h: 20 }
            Caption { text: "When did it happen?" }
            TextField {
                id: reportWhen
                objectName: "reportWhen"
                width: column.innerW
                placeholderText: "YYYY-MM-DD HH:MM"
                font.pixelSize: sheet.store.fonts.s
            }
            Gap { h: 4 }
            Note { id: reportTzLabel; objectName: "reportTzLabel" }

            Gap { h: 24 }
            CheckBox {
                id: reportLogs
                objectName: "reportLogs"
                text: "Attach log files"
                checked: true
                font.pixelSize: sheet.store.fonts.s
            }
            Gap { h: 4 }
            Note { id: reportLogsLabel; objectName: "reportLogsLabel" }

            Gap { h: 24 }
            Caption { text: "Screenshots" }
            Gap { h: 4 }
            Note { id: attachLabel; objectName: "attachLabel"; text: "No screenshots attached" }
            Gap { h: 8 }
            Row {
                spacing: 12
                Button {
                    objectName: "reportAddShot"
                    text: "Add"
                    font.pixelSize: sheet.store.fonts.s
                    font.capitalization: Font.MixedCase
                    onClicked: attachPicker.open()
                }
                Button {
                    objectName: "reportClearShots"
                    text: "Clear"
                    enabled: sheet.store.attachCount > 0
                    font.pixelSize: sheet.store.fonts.s
                    font.capitalization: Font.MixedCase
                    onClicked: _issues.clearAttachments()
                }
            }

            Gap { h: 28 }
            Button {
                id: reportSubmit
                objectName: "reportSubmit"
                width: column.innerW
                text: "Submit"
                enabled: !sheet.busy && sheet.phase !== "done"
                font.pixelSize: sheet.store.fonts.s
                font.capitalization: Font.MixedCase
                onClicked: sheet.store.submitReport()
            }

            Gap { h: 16; visible: reportProgress.visible }
            ProgressBar {
                id: reportProgress
                objectName: "reportProgress"
                // "error", "complete" or "progress", for the colour and for tests.
                property string barState: sheet.phase === "failed" ? "error"
                                          : sheet.phase === "done" ? "complete" : "progress"
                width: column.innerW
                from: 0
                to: 100
                value: _issues.progress
                visible: sheet.phase !== "idle"
                Material.accent: barState === "error" ? "#FF6B6B"
                                 : barState === "complete" ? "#A4E86A" : "#7B2CBF"
            }

            Gap { h: 8 }
            Text {
                id: reportStatus
                objectName: "reportStatus"
                width: column.innerW
                wrapMode: Text.Wrap
                color: sheet.phase === "failed" ? "#FF6B6B" : "#9A93A8"
                font.pixelSize: sheet.store.fonts.xs
            }
        }
    }

    FileDialog {
        id: attachPicker
        // The first of the usual picture folders that exists on this device.
        readonly property var startFolders: ["/accounts/1000/shared/camera",
                                             "/accounts/1000/shared/photos",
                                             "/accounts/1000/shared/downloads"]
        title: "Attach to report"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"]
        currentFolder: _app.firstDeviceFolder ? _app.firstDeviceFolder(startFolders) : ""
        onAccepted: {
            var paths = [];
            for (var i = 0; i < selectedFiles.length; ++i)
                paths.push(decodeURIComponent(selectedFiles[i].toString().replace(/^file:\/\//, "")));
            sheet.store.attachScreenshots(paths);
        }
    }

    function clearOptions() { appOptions.clear(); }
    function addOption(text, value) { appOptions.append({ text: text, value: value }); }

    component Gap: Item { property int h: 0; width: 1; height: h }
    component Caption: Text {
        topPadding: 0
        color: "#9A93A8"
        font.pixelSize: sheet.store.fonts.xs
    }
    component Note: Text {
        width: column.innerW
        wrapMode: Text.Wrap
        color: "#6F6880"
        font.pixelSize: sheet.store.fonts.xxs
    }
}
