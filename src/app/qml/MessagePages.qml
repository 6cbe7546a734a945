import QtQuick
import Corvane.ViewModels

// One message list per folder visited in the mailbox; the current one is shown. Pages
// reach this host through their parent.
Item {
    id: pages
    required property MainViewModel list
    required property var colors
    required property bool compact
    required property bool wide

    /// Puts the keyboard focus in the shown page's search field.
    function focusSearch() {
        for (const child of pages.children) {
            const page = child as MessageListScreen
            if (page && page.visible) page.focusSearch()
        }
    }

    Repeater {
        model: pages.list.pages
        delegate: MessageListScreen {
            required property var modelData
            readonly property MessagePages host: parent as MessagePages
            anchors.fill: parent
            list: modelData as MessageListViewModel
            visible: modelData === host.list.current
            colors: host.colors
            compact: host.compact
            wide: host.wide
        }
    }
}
