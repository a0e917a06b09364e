import QtQuick
import QtQuick.Controls

// The full store screen.
Rectangle {
    id: root
    color: "#121212"

    Column {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            text: _appName
            font.pixelSize: 44
            font.bold: true
            color: _accent
        }
        Label {
            objectName: "statusLabel"
            text: _catalog.status
            color: "#9A93A8"
            font.pixelSize: 24
        }
        Label {
            text: _catalog.appCount + " apps"
            color: "#E0DCE8"
            font.pixelSize: 24
        }
        Repeater {
            model: _catalog.categories
            delegate: Label {
                text: modelData.title + " (" + modelData.apps.length + ")"
                color: "#E0DCE8"
                font.pixelSize: 28
            }
        }
    }
}
