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
        id: paneLoader
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 900)
        active: slot.list.paneMessageId.length > 0
        // By its address: the pane's types, and with them the web engine, load when the first
        // message is opened, not with the main screen.
        Component.onCompleted: paneLoader.setSource("ReadingPane.qml",
            { pane: slot.list.readingPane, colors: Qt.binding(() => slot.colors) })
    }
}
