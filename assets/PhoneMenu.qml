import QtQuick
import QtQuick.Controls

// A menu over the phone-sized scene. The style's own opening animation
// zooms the menu to its natural scale, which would drop the scene's scale
// on a desktop window; this one only fades.
Menu {
    transformOrigin: Popup.TopLeft
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }
}
