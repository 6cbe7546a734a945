import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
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
    header: Component {
        Label {
            readonly property MenuList menu: ListView.view as MenuList
            objectName: "versionLabel"
            width: ListView.view.width
            padding: 12
            text: menu.scaffold.versionText
            color: menu.colors.onSurfaceVariant
            font.pixelSize: 12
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
        HelpToolTip { visible: entry.hovered; markdown: entry.modelData.tooltip }
    }
}
