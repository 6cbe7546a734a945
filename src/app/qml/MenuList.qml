import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane.ViewModels

// The navigation menu, drawn in the rail and in the drawer alike: the version on top, then
// one item per menu entry with its icon, label (with the unread count) and tooltip.
// Delegates reach the menu through the view they belong to.
ListView {
    id: menuList
    required property ScaffoldViewModel scaffold
    required property var colors
    property bool inDrawer: false
    /// An entry was chosen (the drawer closes).
    signal chosen()

    objectName: inDrawer ? "drawerMenu" : "menuRail"
    model: scaffold.menuItems
    topMargin: 8
    clip: true
    // The version (opens the changelog) and, when a later one exists, the update button.
    header: Component {
        Row {
            id: versionRow
            readonly property MenuList menu: ListView.view as MenuList
            width: ListView.view.width
            leftPadding: 4
            spacing: 4
            ToolButton {
                objectName: "versionLabel"
                text: versionRow.menu.scaffold.versionText
                font.pixelSize: 12
                font.capitalization: Font.MixedCase
                focusPolicy: Qt.TabFocus
                Accessible.name: text
                onClicked: versionRow.menu.scaffold.openChangelog()
            }
            Button {
                objectName: "updateButton"
                visible: versionRow.menu.scaffold.newerVersion.length > 0
                text: versionRow.menu.scaffold.updateLabel
                font.pixelSize: 12
                font.capitalization: Font.MixedCase
                highlighted: true
                Accessible.name: text
                Accessible.description: versionRow.menu.scaffold.updateTooltip
                onClicked: versionRow.menu.scaffold.openDownload()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: versionRow.menu.scaffold.updateTooltip
            }
        }
    }
    delegate: ItemDelegate {
        id: entry
        required property var modelData
        required property int index
        readonly property MenuList menu: ListView.view as MenuList
        objectName: "menu_" + modelData.id
        width: ListView.view.width
        highlighted: modelData.selected
        text: modelData.label
        font.bold: modelData.unread > 0
        icon.source: Qt.resolvedUrl("icons/" + modelData.icon + ".svg")
        icon.width: 22
        icon.height: 22
        icon.color: highlighted ? menu.colors.primary : menu.colors.onSurfaceVariant
        spacing: 14
        Accessible.name: modelData.label
        onClicked: {
            entry.menu.scaffold.selectEntry(entry.index)
            entry.menu.chosen()
        }
        HelpToolTip { shown: entry.hovered; markdown: entry.modelData.tooltip }
        // The unread count on the icon's corner.
        Rectangle {
            objectName: "unreadBadge_" + entry.modelData.id
            visible: entry.modelData.badge.length > 0
            x: entry.leftPadding + entry.icon.width - width / 2
            y: entry.height / 2 - entry.icon.height / 2 - height / 2 + 2
            height: 16
            width: Math.max(height, badgeText.implicitWidth + 8)
            radius: height / 2
            color: entry.menu.colors.error
            Label {
                id: badgeText
                anchors.centerIn: parent
                text: entry.modelData.badge
                color: entry.menu.colors.onError
                font.pixelSize: 10
                font.bold: true
            }
        }
    }
}
