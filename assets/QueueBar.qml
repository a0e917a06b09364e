import QtQuick

// The purple bar over a page's content while jobs are pending; a tap opens
// the install queue.
Rectangle {
    id: bar
    property string summary: ""
    property int fontSize: 21
    signal tapped()

    color: "#2A1650"
    height: visible ? Math.max(summaryText.implicitHeight, queueText.implicitHeight) + 20 : 0

    Text {
        id: summaryText
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: queueText.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: bar.summary
        color: "#E8D5FF"
        font.pixelSize: bar.fontSize
        font.bold: true
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Text {
        id: queueText
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: "Queue >"
        color: "#A4E86A"
        font.pixelSize: bar.fontSize
        font.bold: true
    }
    MouseArea {
        anchors.fill: parent
        onClicked: bar.tapped()
    }
}
