import QtQuick
import Corvane.ViewModels

// The "Files" subpage's browser, made while it is shown.
Loader {
    id: loader
    required property PodFilesViewModel files
    required property var colors

    sourceComponent: FilesPage {
        readonly property FilesSubpage host: parent as FilesSubpage
        files: host.files
        colors: host.colors
    }
}
