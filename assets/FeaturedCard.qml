import QtQuick

// One editor pick in the FEATURED carousel.
Rectangle {
    id: card
    property var rowData: ({})
    property int iconSize: 56
    property var fonts: ({ xxs: 18, xs: 21, s: 25, m: 30, l: 36, xl: 44 })
    property color actionColor: "#E8D5FF"

    signal tapped()
    signal pressAndHeld()

    readonly property string initialLetter: {
        var n = rowData && rowData.name ? String(rowData.name) : "";
        return n.length > 0 ? n.charAt(0) : "?";
    }

    width: 640
    height: 100
    color: "#2A1650"

    Rectangle {
        id: iconBox
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: card.iconSize
        height: card.iconSize
        color: "#1A1A1A"
        Image {
            id: iconImage
            anchors.fill: parent
            source: card.rowData && card.rowData.iconPath ? card.rowData.iconPath : ""
            fillMode: Image.PreserveAspectFit
            sourceSize.width: card.iconSize
            sourceSize.height: card.iconSize
            asynchronous: true
            visible: status === Image.Ready
        }
        Text {
            anchors.centerIn: parent
            visible: !iconImage.visible
            text: card.initialLetter
            color: "#D4B3FF"
            font.pixelSize: card.fonts.m
            font.bold: true
        }
    }

    Column {
        anchors.left: iconBox.right
        anchors.leftMargin: 18
        anchors.right: actionLabel.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: card.rowData && card.rowData.name ? card.rowData.name : ""
            color: "white"
            font.pixelSize: card.fonts.s
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: card.rowData && card.rowData.pickBlurb ? card.rowData.pickBlurb : ""
            color: "#C8C2D6"
            font.pixelSize: card.fonts.xxs
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Text {
        id: actionLabel
        objectName: "cardAction"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(110, implicitWidth)
        horizontalAlignment: Text.AlignRight
        text: card.rowData && card.rowData.actionLabel ? card.rowData.actionLabel : "Install"
        color: card.actionColor
        font.pixelSize: card.fonts.xs
        font.bold: true
    }

    MouseArea {
        anchors.fill: parent
        onClicked: card.tapped()
        onPressAndHold: card.pressAndHeld()
    }
}
