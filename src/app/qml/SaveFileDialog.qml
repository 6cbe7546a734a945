import QtQuick
import QtQuick.Dialogs
import Corvane.ViewModels

// The save dialog of the main window, opened when the program asks where to save a file
// (an attachment) and answering through the picker.
FileDialog {
    id: dialog
    required property QuickSaveFilePicker picker
    objectName: "saveFileDialog"
    fileMode: FileDialog.SaveFile
    onAccepted: dialog.picker.choose(dialog.selectedFile)
    onRejected: dialog.picker.cancel()

    function openFor(suggestedName: string, folder: url) {
        dialog.currentFolder = folder
        dialog.selectedFile = folder + "/" + encodeURIComponent(suggestedName)
        dialog.open()
    }
    Component.onCompleted: dialog.picker.requested.connect(dialog.openFor)
}
