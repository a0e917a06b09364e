import QtQuick
import QtQuick.Controls

// The open-a-package card.
Rectangle {
    color: "#121212"
    Label {
        anchors.centerIn: parent
        text: "Open BAR"
        color: "#E0DCE8"
        font.pixelSize: 36
    }
}
