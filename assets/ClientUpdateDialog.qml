import QtQuick
import QtQuick.Controls

// Tells the user that a newer store is out: "Open site" takes them to the
// maker's web site, "Later" just closes; it comes back the next time the
// catalog reports the update.
Dialog {
    id: dialog
    property string text: ""
    property int fontSize: 24

    objectName: "clientUpdateDialog"
    title: "Update available"
    modal: true
    closePolicy: Popup.NoAutoClose
    transformOrigin: Popup.TopLeft
    width: parent ? Math.min(parent.width - 80, 640) : 560
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    font.pixelSize: fontSize

    contentItem: Label {
        objectName: "clientUpdateBody"
        text: dialog.text
        wrapMode: Text.Wrap
        font.pixelSize: dialog.fontSize
    }

    footer: DialogButtonBox {
        Button {
            objectName: "clientUpdateOpen"
            text: "Open site"
            flat: true
            font.capitalization: Font.MixedCase
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        Button {
            objectName: "clientUpdateLater"
            text: "Later"
            flat: true
            font.capitalization: Font.MixedCase
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
