import QtQuick
import QtQuick.Controls
import Corvane.ViewModels

// The app bar's overflow menu: the items the ScaffoldViewModel lists, in its order.
// Items reach the menu through the one they belong to.
Menu {
    id: overflow
    required property ScaffoldViewModel scaffold
    required property Theme theme
    required property bool narrow
    /// The "about" item: the screen opens its dialog.
    signal aboutRequested()

    function choose(id) {
        if (id === "theme_toggle") overflow.theme.toggleMode()
        else if (id === "files") overflow.scaffold.openSubpage(ScaffoldViewModel.Files)
        else if (id === "about") overflow.aboutRequested()
        else if (id === "density_overflow") overflow.scaffold.toggleDensity()
        else if (id === "notifications") overflow.scaffold.toggleNewMailNotifications()
    }

    Repeater {
        model: overflow.scaffold.overflowItems
        delegate: MenuItem {
            id: overflowItem
            required property var modelData
            // Set once the item is in its menu.
            readonly property OverflowMenu owner: menu as OverflowMenu
            objectName: modelData.id + "Item"
            visible: modelData.id !== "density_overflow" || (owner !== null && owner.narrow)
            height: visible ? implicitHeight : 0
            text: modelData.id === "theme_toggle" && owner !== null ? modelData.label + ": " + owner.theme.modeName
                                                                    : modelData.label
            Accessible.name: text
            onTriggered: overflowItem.owner.choose(overflowItem.modelData.id)
        }
    }
}
