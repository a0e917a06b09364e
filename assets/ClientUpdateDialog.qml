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
    // Fade only: the style's zoom-in would end at scale 1 and drop the
    // scene's scale on a desktop window.
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }
    width: parent ? Math.min(parent.width - 80, 640) : 560
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    font.pixelSize: fontSize

    // The style's title is smaller than the body at phone sizes.
    header: Label {
        text: dialog.title
        padding: 24
        bottomPadding: 0
        font.pixelSize: dialog.fontSize + 4
        font.bold: true
        elide: Text.ElideRight
    }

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
