import QtQuick
import Corvane.ViewModels

// Where a list's reading pane goes, beside the list or in the narrow layout's subpage: the
// open message, centred and at most 900 wide, or "Select a message to read". The pane (and
// with it the web engine that draws bodies) is made only while a message is open.
Item {
    id: slot
    required property MessageListViewModel list
    required property var colors

    ReadingPaneEmptyState {
        anchors.fill: parent
        visible: slot.list.paneMessageId.length === 0
        pane: slot.list.readingPane
        colors: slot.colors
    }
    Loader {
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 900)
        active: slot.list.paneMessageId.length > 0
        sourceComponent: ReadingPane {
            pane: slot.list.readingPane
            colors: slot.colors
        }
    }
}
