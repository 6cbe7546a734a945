import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane.ViewModels

// The main window after unlock: the navigation menu (a rail from 800 pixels wide, a drawer
// below), the app bar with its actions and overflow menu, the page of the selected entry,
// subpages over it, the status bar and the about dialog. All texts and behaviour come
// from the ScaffoldViewModel; this file only draws and binds.
Page {
    id: screen
    required property ScaffoldViewModel scaffold
    required property MainViewModel list
    required property Theme theme
    required property var colors
    required property bool signingOut
    objectName: "mainScreen"

    readonly property bool narrow: width < scaffold.narrowThreshold
    readonly property bool compact: scaffold.compactDensity.value

    function glyph(icon) {
        switch (icon) {
        case "inbox": return "✉"
        case "send": return "➤"
        case "drafts": return "✎"
        case "report": return "⚠"
        case "delete": return "✖"
        case "at": return "@"
        case "feedback": return "✍"
        case "settings": return "⚙"
        case "server": return "☁"
        case "login": return "☺"
        case "key": return "✔"
        default: return "▤"
        }
    }

    background: Rectangle { color: screen.colors.surface }

    Connections {
        target: screen.Window.window
        function onVisibilityChanged(visibility) { screen.scaffold.windowVisibilityChanged(visibility) }
    }

    Shortcut { sequence: "F5"; onActivated: screen.scaffold.sync() }
    Shortcut { sequence: "Ctrl+Down"; onActivated: screen.scaffold.selectNeighbour(1) }
    Shortcut { sequence: "Ctrl+Up"; onActivated: screen.scaffold.selectNeighbour(-1) }
    Shortcut { sequence: "Ctrl+F"; onActivated: messageList.forceActiveFocus() }
    Shortcut { sequence: "F1"; onActivated: shortcutsHelp.open() }
    Shortcut { sequence: "Esc"; enabled: screen.scaffold.subpage !== ScaffoldViewModel.None; onActivated: screen.scaffold.clearSubpage() }

    header: ToolBar {
        Material.background: screen.colors.surfaceContainer
        Material.foreground: screen.colors.onSurface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 4
            ToolButton {
                objectName: "menuButton"
                visible: screen.narrow
                text: "☰"
                focusPolicy: Qt.NoFocus
                Accessible.name: "Open the navigation menu"
                onClicked: drawer.open()
            }
            Label {
                Layout.leftMargin: 8
                text: screen.scaffold.title
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "syncButton"
                visible: screen.scaffold.syncVisible
                text: screen.scaffold.syncLoading ? "⌛" : "⟳"
                font.pixelSize: 18
                // Toolbar buttons act and leave the keyboard focus where it was.
                focusPolicy: Qt.NoFocus
                opacity: screen.scaffold.syncLoading ? 0.4 : 1
                Accessible.name: screen.scaffold.syncLoading ? "Loading" : "Refresh"
                onClicked: screen.scaffold.sync()
                HelpToolTip { visible: parent.hovered; markdown: screen.scaffold.syncTooltip }
            }
            ToolButton {
                objectName: "densityButton"
                visible: !screen.narrow
                text: screen.compact ? "☷" : "☰"
                focusPolicy: Qt.NoFocus
                Accessible.name: screen.scaffold.densityTooltip
                onClicked: screen.scaffold.toggleDensity()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: screen.scaffold.densityTooltip
            }
            ToolButton {
                objectName: "donateButton"
                text: "♥"
                focusPolicy: Qt.NoFocus
                Accessible.name: "Donate"
                onClicked: screen.scaffold.donate()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Donate"
            }
            ToolButton {
                objectName: "signOutButton"
                text: "Sign out"
                focusPolicy: Qt.NoFocus
                enabled: !screen.signingOut
                Accessible.name: text
                onClicked: screen.scaffold.signOut()
            }
            ToolButton {
                objectName: "overflowButton"
                text: "⋮"
                focusPolicy: Qt.NoFocus
                Accessible.name: "More actions"
                onClicked: overflow.open()
                Menu {
                    id: overflow
                    y: parent.height
                    Repeater {
                        model: screen.scaffold.overflowItems
                        delegate: MenuItem {
                            required property var modelData
                            objectName: modelData.id + "Item"
                            visible: modelData.id !== "density_overflow" || screen.narrow
                            height: visible ? implicitHeight : 0
                            text: modelData.id === "theme_toggle" ? modelData.label + ": " + screen.theme.modeName : modelData.label
                            Accessible.name: text
                            onTriggered: {
                                if (modelData.id === "theme_toggle") screen.theme.toggleMode()
                                else if (modelData.id === "files") screen.scaffold.openSubpage(ScaffoldViewModel.Files)
                                else if (modelData.id === "about") about.open()
                                else if (modelData.id === "density_overflow") screen.scaffold.toggleDensity()
                            }
                        }
                    }
                }
            }
        }
    }

    footer: ToolBar {
        objectName: "statusBar"
        height: 28
        Material.background: screen.colors.surfaceContainerLow
        Material.foreground: screen.colors.onSurfaceVariant
        Row {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 12
            spacing: 20
            Repeater {
                model: screen.scaffold.statusItems
                delegate: Label {
                    required property var modelData
                    text: screen.glyph(modelData.icon) + " " + modelData.text
                    font.pixelSize: 12
                    Accessible.name: modelData.text
                }
            }
        }
    }

    // The menu, drawn in the rail and in the drawer alike.
    component MenuList: ListView {
        id: menuList
        property bool inDrawer: false
        objectName: inDrawer ? "drawerMenu" : "menuRail"
        model: screen.scaffold.menuItems
        topMargin: 8
        clip: true
        header: Component {
            Label {
                objectName: "versionLabel"
                width: menuList.width
                padding: 12
                text: "Version " + screen.scaffold.appVersion
                color: screen.colors.onSurfaceVariant
                font.pixelSize: 12
            }
        }
        delegate: Component {
            ItemDelegate {
                id: entry
                required property var modelData
                required property int index
                objectName: "menu_" + modelData.id
                width: menuList.width
                highlighted: modelData.selected
                Accessible.name: modelData.label
                contentItem: RowLayout {
                    spacing: 12
                    Label {
                        text: screen.glyph(entry.modelData.icon)
                        font.pixelSize: 18
                        color: entry.highlighted ? screen.colors.primary : screen.colors.onSurfaceVariant
                        Layout.preferredWidth: 24
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData.label
                        font.bold: entry.modelData.unread > 0
                        elide: Text.ElideRight
                    }
                }
                onClicked: {
                    screen.scaffold.selectEntry(index)
                    if (menuList.inDrawer) drawer.close()
                }
                HelpToolTip { visible: entry.hovered; markdown: entry.modelData.tooltip }
            }
        }
    }

    Drawer {
        id: drawer
        width: 260
        height: screen.height
        MenuList { anchors.fill: parent; inDrawer: true }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        MenuList {
            visible: !screen.narrow
            Layout.preferredWidth: 200
            Layout.fillHeight: true
        }

        Rectangle {
            visible: !screen.narrow
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: screen.colors.outlineVariant
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                visible: screen.scaffold.page === ScaffoldViewModel.MessageList
                         || screen.scaffold.page === ScaffoldViewModel.Mailbox

                Label {
                    objectName: "pageTitle"
                    Layout.fillWidth: true
                    padding: 12
                    text: screen.scaffold.pageTitle
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                TabBar {
                    objectName: "mailboxTabs"
                    Layout.fillWidth: true
                    visible: screen.scaffold.page === ScaffoldViewModel.Mailbox
                    Repeater {
                        model: screen.scaffold.tabs
                        delegate: TabButton {
                            required property var modelData
                            text: modelData.label
                            checked: modelData.id === screen.scaffold.selectedPageId.value
                            Accessible.name: text
                            onClicked: screen.scaffold.selectTab(modelData.id)
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    ListView {
                        id: messageList
                        objectName: "messageList"
                        anchors.fill: parent
                        topMargin: 4
                        clip: true
                        activeFocusOnTab: true
                        Accessible.name: "Messages"
                        model: screen.list.messages
                        delegate: ItemDelegate {
                            id: row
                            required property string sender
                            required property string subject
                            required property string date
                            required property bool unread
                            width: messageList.width
                            height: screen.compact ? 44 : 64
                            Accessible.name: row.sender + ", " + row.subject
                            contentItem: ColumnLayout {
                                spacing: 2
                                RowLayout {
                                    Layout.fillWidth: true
                                    Label {
                                        Layout.fillWidth: true
                                        text: row.sender
                                        elide: Text.ElideRight
                                        font.bold: row.unread
                                    }
                                    Label {
                                        text: row.date
                                        font.bold: row.unread
                                        color: screen.colors.onSurfaceVariant
                                    }
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: row.subject
                                    elide: Text.ElideRight
                                    font.bold: row.unread
                                    color: row.unread ? screen.colors.onSurface : screen.colors.onSurfaceVariant
                                }
                            }
                        }
                        ScrollIndicator.vertical: ScrollIndicator {}
                    }

                    Label {
                        anchors.centerIn: parent
                        visible: !screen.list.loading && messageList.count === 0
                        width: Math.min(implicitWidth, parent.width - 48)
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        text: screen.list.emptyText
                        color: screen.list.folderError.length > 0 ? screen.colors.error : screen.colors.onSurfaceVariant
                    }

                    BusyIndicator {
                        anchors.centerIn: parent
                        running: screen.list.loading && messageList.count === 0
                        visible: running
                    }
                }
            }

            Label {
                objectName: "otherPage"
                anchors.centerIn: parent
                visible: screen.scaffold.page === ScaffoldViewModel.Feedback
                         || screen.scaffold.page === ScaffoldViewModel.Settings
                text: screen.scaffold.pageTitle
                font.pixelSize: 18
                color: screen.colors.onSurfaceVariant
            }

            // Subpages cover the page until closed.
            Pane {
                objectName: "subpage"
                anchors.fill: parent
                visible: screen.scaffold.subpage !== ScaffoldViewModel.None
                background: Rectangle { color: screen.colors.surface }
                ColumnLayout {
                    anchors.fill: parent
                    RowLayout {
                        ToolButton {
                            objectName: "closeSubpageButton"
                            text: "←"
                            Accessible.name: "Back"
                            onClicked: screen.scaffold.clearSubpage()
                        }
                        Label {
                            text: screen.scaffold.subpage === ScaffoldViewModel.Files ? "Files" : ""
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                        }
                    }
                    Item { Layout.fillHeight: true; Layout.fillWidth: true }
                }
            }
        }
    }

    Dialog {
        id: about
        objectName: "aboutDialog"
        anchors.centerIn: parent
        modal: true
        width: Math.min(560, screen.width - 48)
        standardButtons: Dialog.Close
        title: screen.scaffold.title
        ColumnLayout {
            width: parent.width
            spacing: 12
            RowLayout {
                spacing: 16
                Image {
                    source: "qrc:/assets/images/vivezariz-flying-in-email-icon-square-badged3.png"
                    sourceSize.width: 64
                    sourceSize.height: 64
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                }
                Label {
                    text: "Version " + screen.scaffold.appVersion + "\n" + screen.scaffold.webSite
                    color: screen.colors.onSurfaceVariant
                }
            }
            Label {
                Layout.fillWidth: true
                text: screen.scaffold.aboutText
                textFormat: Text.MarkdownText
                wrapMode: Text.Wrap
            }
        }
    }

    Dialog {
        id: shortcutsHelp
        objectName: "shortcutsHelp"
        anchors.centerIn: parent
        modal: true
        width: Math.min(420, screen.width - 48)
        standardButtons: Dialog.Close
        Label {
            width: parent.width
            text: screen.scaffold.shortcutsHelp
            textFormat: Text.MarkdownText
            wrapMode: Text.Wrap
        }
    }
}
