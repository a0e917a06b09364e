import QtQuick
import QtQuick.Controls

// The store's version, the device identifier with its copy button, and who
// makes the store.
Page {
    id: about
    property var store
    property string pin: store ? store.textOf(_app.devicePin) : ""

    objectName: "aboutPage"
    background: Rectangle { color: "#121212" }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        Column {
            width: about.width
            topPadding: 28
            bottomPadding: 40
            leftPadding: 24
            rightPadding: 24

            Text {
                text: _appName
                color: "white"
                font.pixelSize: about.store.fonts.xl
                font.bold: true
            }
            Item { width: 1; height: 6 }
            Text {
                text: "On-device store for rooted BB10."
                color: "#CCCCCC"
                font.pixelSize: about.store.fonts.xs
                maximumLineCount: 1
                elide: Text.ElideRight
                width: about.width - 48
            }
            Item { width: 1; height: 20 }
            Text {
                objectName: "aboutVersion"
                text: "Version " + _appVersion
                color: "#A4E86A"
                font.pixelSize: about.store.fonts.s
                font.bold: true
            }
            Item { width: 1; height: 32 }
            Rectangle {
                width: about.store.screenW - 48
                height: pinBox.implicitHeight + 32
                color: "#1E1E1E"
                Column {
                    id: pinBox
                    x: 16
                    y: 16
                    width: parent.width - 32
                    Text {
                        text: "Device identifier"
                        color: "#C9A6FF"
                        font.pixelSize: about.store.fonts.xs
                        font.bold: true
                    }
                    Item { width: 1; height: 8 }
                    Text {
                        objectName: "aboutPin"
                        width: parent.width
                        text: about.pin !== "" ? about.pin : "Unavailable"
                        wrapMode: Text.Wrap
                        color: "white"
                        font.pixelSize: about.store.fonts.l
                        font.bold: true
                        font.family: "Courier New"
                    }
                    Item { width: 1; height: 14 }
                    Button {
                        objectName: "aboutCopy"
                        width: parent.width
                        text: "Copy"
                        enabled: about.pin !== ""
                        font.pixelSize: about.store.fonts.s
                        font.capitalization: Font.MixedCase
                        onClicked: about.store.copyDeviceIdentifier()
                    }
                }
            }
            Item { width: 1; height: 36 }
            Text {
                text: "Fernquarry"
                color: "#7B2CBF"
                font.pixelSize: about.store.fonts.s
                font.bold: true
            }
            Item { width: 1; height: 4 }
            Text {
                objectName: "aboutMakerUrl"
                text: about.store.textOf(_app.makerUrl)
                color: "#888888"
                font.pixelSize: about.store.fonts.xs
            }
        }
    }
}
