import QtQuick
import QtQuick.Dialogs

// The "Open" action's file picker for package files.
FileDialog {
    id: picker
    signal picked(string path)
    title: "Open BAR"
    nameFilters: ["BAR packages (*.bar)", "All files (*)"]
    fileMode: FileDialog.OpenFile
    onAccepted: {
        var url = selectedFile.toString();
        picked(decodeURIComponent(url.replace(/^file:\/\//, "")));
    }
}
