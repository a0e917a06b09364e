import QtQuick

// One tile of the CATEGORIES grid: a card over a painted gutter that stands
// in for the grid's vertical spacing.
Item {
    id: cell
    property string categoryId: ""
    property string title: ""
    property int count: 0
    property int gap: 6
    property int cardHeight: 136
    property var fonts: ({ xxs: 18, xs: 21, s: 25, m: 30, l: 36, xl: 44 })

    signal tapped()

    height: cardHeight + gap

    Rectangle {
        id: card
        width: parent.width
        height: cell.cardHeight
        color: "#1A1A1A"
        Column {
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 0
            Rectangle { width: 48; height: 5; color: "#7B2CBF" }
            Item { width: 1; height: 6 }
            Row {
                width: parent.width
                spacing: 8
                Text {
                    id: star
                    visible: cell.categoryId === "Fernquarry"
                    text: "\u2605"
                    color: "#FFC107"
                    font.pixelSize: cell.fonts.s
                    font.bold: true
                }
                Text {
                    width: parent.width - (star.visible ? star.width + 8 : 0)
                    text: cell.title
                    color: "white"
                    font.pixelSize: cell.fonts.s
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Text {
                objectName: "countLine"
                text: cell.count + (cell.count === 1 ? " app" : " apps")
                color: "#9A93A8"
                font.pixelSize: cell.fonts.xxs
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: cell.tapped()
        }
    }
    Rectangle {
        anchors.top: card.bottom
        width: parent.width
        height: cell.gap
        color: "#121212"
    }
}
