import QtQuick

// One app in a category list or in the search results: icon, texts, and a
// right-hand column with the Android/Native badge and the action label.
Rectangle {
    id: row
    property var rowData: ({})
    // Search rows leave out the description and use a lighter meta line.
    property bool searchStyle: false
    property int iconSize: 88
    property int actionColW: 180
    property var fonts: ({ xxs: 18, xs: 21, s: 25, m: 30, l: 36, xl: 44 })
    property color actionColor: "#7B2CBF"

    signal tapped()
    signal pressAndHeld()

    readonly property string initialLetter: {
        var n = rowData && rowData.name ? String(rowData.name) : "";
        return n.length > 0 ? n.charAt(0).toUpperCase() : "?";
    }
    readonly property bool isAndroid: rowData ? rowData.android === true : false

    color: "#1A1A1A"

    Item {
        id: iconBox
        x: 12
        width: row.iconSize
        height: row.iconSize
        anchors.verticalCenter: parent.verticalCenter
        Image {
            id: iconImage
            anchors.fill: parent
            source: row.rowData && row.rowData.iconPath ? row.rowData.iconPath : ""
            fillMode: Image.PreserveAspectFit
            sourceSize.width: row.iconSize
            sourceSize.height: row.iconSize
            asynchronous: true
            visible: status === Image.Ready
        }
        Text {
            anchors.centerIn: parent
            visible: !iconImage.visible
            text: row.initialLetter
            color: "#7B2CBF"
            font.pixelSize: row.fonts.xl
            font.bold: true
        }
    }

    Column {
        id: texts
        anchors.left: iconBox.right
        anchors.leftMargin: 18
        anchors.right: actionColumn.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            objectName: "rowName"
            width: parent.width
            text: row.rowData && row.rowData.name ? row.rowData.name : ""
            color: "white"
            font.pixelSize: row.fonts.m
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            visible: !row.searchStyle
            text: row.rowData && row.rowData.description ? row.rowData.description : ""
            color: "#AAAAAA"
            font.pixelSize: row.fonts.xs
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "rowMeta"
            width: parent.width
            text: row.rowData && row.rowData.metaLine ? row.rowData.metaLine : ""
            color: row.searchStyle ? "#888888" : "#666666"
            font.pixelSize: row.fonts.xxs
            elide: Text.ElideRight
        }
    }

    Column {
        id: actionColumn
        width: row.actionColW
        anchors.right: parent.right
        anchors.rightMargin: 12 + 4
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Rectangle {
            anchors.right: parent.right
            width: badgeText.implicitWidth + 16
            height: badgeText.implicitHeight + 4
            color: row.isAndroid ? "#3DDC84" : "#7B2CBF"
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: row.isAndroid ? "Android" : "Native"
                color: row.isAndroid ? "#0D1F12" : "#F3E8FF"
                font.pixelSize: row.fonts.xxs
                font.bold: true
            }
        }
        Text {
            objectName: "rowAction"
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: row.rowData && row.rowData.actionLabel ? row.rowData.actionLabel : ""
            color: row.actionColor
            font.pixelSize: row.fonts.s
            font.bold: true
            elide: Text.ElideRight
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
        onPressAndHold: row.pressAndHeld()
    }
}
