import QtQuick
import QtQuick.Controls

// The page's action bar: actions shown on the bar itself and an overflow
// menu ("...") holding the rest.
ToolBar {
    id: bar
    property list<Action> barActions
    property list<Action> overflowActions
    property int fontSize: 20
    property int iconSize: 40
    property real popupScale: 1

    implicitHeight: iconSize + fontSize + 40
    background: Rectangle {
        color: "#1E1E1E"
        Rectangle { width: parent.width; height: 1; color: "#2C2C2C" }
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        Repeater {
            model: bar.barActions
            delegate: ToolButton {
                required property var modelData
                action: modelData
                objectName: "barAction_" + modelData.text
                display: AbstractButton.TextUnderIcon
                icon.width: bar.iconSize
                icon.height: bar.iconSize
                icon.color: enabled ? "white" : "#666666"
                font.pixelSize: bar.fontSize
                font.capitalization: Font.MixedCase
                height: bar.height
            }
        }
    }

    ToolButton {
        id: overflowButton
        objectName: "overflowButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.overflowActions.length > 0
        text: "\u22EE"
        font.pixelSize: bar.iconSize
        height: bar.height
        width: bar.height
        onClicked: overflowMenu.open()
    }

    PhoneMenu {
        id: overflowMenu
        objectName: "overflowMenu"
        x: bar.width - width
        y: -implicitHeight
        scale: bar.popupScale
        font.pixelSize: bar.fontSize + 4
        width: 420
        Instantiator {
            model: bar.overflowActions
            delegate: MenuItem {
                required property var modelData
                action: modelData
                icon.width: bar.iconSize * 0.8
                icon.height: bar.iconSize * 0.8
                height: bar.iconSize + 40
            }
            onObjectAdded: (index, object) => overflowMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => overflowMenu.removeItem(object)
        }
    }
}
