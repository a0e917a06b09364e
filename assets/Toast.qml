import QtQuick
import QtQuick.Controls

// Stands in for the system toast: a short message near the bottom of the
// screen that fades out by itself. A new message replaces the one shown.
Popup {
    id: toast
    property string text: ""
    property int fontSize: 24
    property int showMs: 2600

    function show(message) {
        text = message;
        hideTimer.restart();
        open();
    }

    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    z: 1000
    transformOrigin: Popup.TopLeft
    padding: 0
    width: Math.min(label.implicitWidth + 48, parent ? parent.width - 48 : 600)
    height: label.implicitHeight + 28
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 150 : 0

    background: Rectangle {
        color: "#E6323232"
        radius: height / 2 > 28 ? 14 : height / 2
        border.color: "#55FFFFFF"
    }
    contentItem: Text {
        id: label
        text: toast.text
        color: "white"
        font.pixelSize: toast.fontSize
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        leftPadding: 24
        rightPadding: 24
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 250 } }

    Timer {
        id: hideTimer
        interval: toast.showMs
        onTriggered: toast.close()
    }
}
