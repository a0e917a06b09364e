import QtQuick

// One job in the install queue sheet.
Rectangle {
    id: row
    property var rowData: ({})
    property int iconSize: 88
    property var fonts: ({ xxs: 18, xs: 21, s: 25, m: 30, l: 36, xl: 44 })
    signal tapped()

    readonly property string initialLetter: {
        var n = rowData && rowData.name ? String(rowData.name) : "";
        return n.length > 0 ? n.charAt(0) : "?";
    }

    color: "#1A1A1A"
    height: Math.max(iconSize, texts.height) + 20

    Rectangle {
        id: iconBox
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: row.iconSize
        height: row.iconSize
        color: "#1A1A1A"
        Image {
            id: iconImage
            anchors.fill: parent
            source: row.rowData && row.rowData.iconPath ? row.rowData.iconPath : ""
            fillMode: Image.PreserveAspectFit
            sourceSize.width: row.iconSize
            sourceSize.height: row.iconSize
            visible: status === Image.Ready
        }
        Text {
            anchors.centerIn: parent
            visible: !iconImage.visible
            text: row.initialLetter
            color: "#D4B3FF"
            font.pixelSize: row.fonts.m
            font.bold: true
        }
    }
    Column {
        id: texts
        anchors.left: iconBox.right
        anchors.leftMargin: 18
        anchors.right: hint.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            width: parent.width
            text: row.rowData && row.rowData.name ? row.rowData.name : ""
            color: "white"
            font.pixelSize: row.fonts.m
            font.bold: true
            elide: Text.ElideRight
        }
        Text {
            objectName: "queueDetail"
            width: parent.width
            text: row.rowData && row.rowData.detail ? row.rowData.detail : ""
            color: "#AAAAAA"
            font.pixelSize: row.fonts.xs
            wrapMode: Text.Wrap
        }
    }
    Text {
        id: hint
        objectName: "queueHint"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.rowData && row.rowData.actionHint ? row.rowData.actionHint : ""
        color: "#7B2CBF"
        font.pixelSize: row.fonts.xxs
        font.bold: true
    }
    MouseArea {
        anchors.fill: parent
        onClicked: row.tapped()
    }
}
