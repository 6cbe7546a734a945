import QtQuick
import Corvane.ViewModels

// The narrow layout's open message: the reading pane of the shown list, made while the
// subpage is shown.
Loader {
    id: loader
    required property MessageListViewModel list
    required property var colors

    sourceComponent: ReadingPaneSlot {
        readonly property MessageSubpage host: parent as MessageSubpage
        anchors.margins: 20
        list: host.list
        colors: host.colors
    }
}
