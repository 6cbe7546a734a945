import QtQuick
import QtQuick.Controls
import Corvane.ViewModels

// The tabs of a mailbox entry (its inbox, sent and drafts), the shown folder checked; the
// row scrolls when they do not fit.
// Tabs reach the bar through the one they belong to.
TabBar {
    id: bar
    required property ScaffoldViewModel scaffold
    objectName: "mailboxTabs"

    Repeater {
        model: bar.scaffold.tabs
        delegate: TabButton {
            id: tab
            required property var modelData
            // Set once the tab is in its bar.
            readonly property MailboxTabs owner: TabBar.tabBar as MailboxTabs
            // Aligned to the start at their own widths, not stretched over the bar.
            width: implicitWidth
            text: modelData.label
            checked: owner !== null && modelData.id === owner.scaffold.selectedPageId.value
            Accessible.name: text
            onClicked: tab.owner.scaffold.selectTab(tab.modelData.id)
        }
    }
}
