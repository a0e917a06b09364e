import QtQuick
import QtQuick.Controls

// A full-window sheet over whichever page is on top: a title bar with a
// dismiss action and the sheet's content below it.
Popup {
    id: sheet
    property string title: ""
    property string dismissText: "Close"
    property bool dismissEnabled: true
    property int titleFontSize: 36
    property int buttonFontSize: 24
    property int barHeight: 88
    default property alias content: body.data

    signal dismissed()

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    transformOrigin: Popup.TopLeft
    x: 0
    y: 0
    width: parent ? parent.width : 720
    height: parent ? parent.height : 1280
    padding: 0
    background: Rectangle { color: "#121212" }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }

    contentItem: Item {
        Rectangle {
            id: bar
            width: parent.width
            height: sheet.barHeight
            color: "#1E1E1E"
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 3; color: "#7B2CBF" }
            Button {
                objectName: "sheetDismiss"
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: sheet.dismissText
                enabled: sheet.dismissEnabled
                font.pixelSize: sheet.buttonFontSize
                font.capitalization: Font.MixedCase
                onClicked: sheet.dismissed()
            }
            Label {
                anchors.centerIn: parent
                width: parent.width - 360
                horizontalAlignment: Text.AlignHCenter
                text: sheet.title
                color: "white"
                font.pixelSize: sheet.titleFontSize
                font.bold: true
                elide: Text.ElideRight
            }
        }
        Item {
            id: body
            anchors.top: bar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
        }
    }
}
