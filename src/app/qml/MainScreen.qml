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
    /// The file browser of the "Files" subpage; none without a Pod.
    property PodFilesViewModel files: null
    required property Theme theme
    required property var colors
    required property bool signingOut
    objectName: "mainScreen"

    readonly property bool narrow: width < scaffold.narrowThreshold
    readonly property bool compact: scaffold.compactDensity.value

    readonly property var labels: scaffold.labels

    function iconUrl(name) { return Qt.resolvedUrl("icons/" + name + ".svg") }

    background: Rectangle { color: screen.colors.surface }

    Connections {
        target: screen.Window.window
        function onVisibilityChanged(visibility) { screen.scaffold.windowVisibilityChanged(visibility) }
    }

    Shortcut { sequence: "F5"; onActivated: screen.scaffold.sync() }
    Shortcut { sequence: "Ctrl+Down"; onActivated: screen.scaffold.selectNeighbour(1) }
    Shortcut { sequence: "Ctrl+Up"; onActivated: screen.scaffold.selectNeighbour(-1) }
    Shortcut { sequence: "Ctrl+F"; onActivated: messagePages.focusSearch() }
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
                icon.source: screen.iconUrl("menu")
                focusPolicy: Qt.NoFocus
                Accessible.name: screen.labels.openMenu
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
                id: syncButton
                objectName: "syncButton"
                visible: screen.scaffold.syncVisible
                icon.source: screen.iconUrl(screen.scaffold.syncLoading ? "hourglass" : "refresh")
                // Toolbar buttons act and leave the keyboard focus where it was.
                focusPolicy: Qt.NoFocus
                opacity: screen.scaffold.syncLoading ? 0.4 : 1
                Accessible.name: screen.scaffold.syncLoading ? screen.labels.loading : screen.labels.refresh
                onClicked: screen.scaffold.sync()
                HelpToolTip { shown: syncButton.hovered; markdown: screen.scaffold.syncTooltip }
            }
            ToolButton {
                objectName: "densityButton"
                visible: !screen.narrow
                icon.source: screen.iconUrl(screen.compact ? "density_compact" : "density_comfortable")
                focusPolicy: Qt.NoFocus
                Accessible.name: screen.scaffold.densityTooltip
                onClicked: screen.scaffold.toggleDensity()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: screen.scaffold.densityTooltip
            }
            ToolButton {
                objectName: "donateButton"
                icon.source: screen.iconUrl("heart")
                focusPolicy: Qt.NoFocus
                Accessible.name: screen.labels.donate
                onClicked: screen.scaffold.donate()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: screen.labels.donate
            }
            ToolButton {
                id: inviteButton
                objectName: "inviteButton"
                icon.source: screen.iconUrl("person_add")
                focusPolicy: Qt.NoFocus
                Accessible.name: screen.labels.invite
                onClicked: invite.open()
                HelpToolTip { shown: inviteButton.hovered; markdown: screen.scaffold.inviteTooltip }
            }
            ToolButton {
                id: feedbackButton
                objectName: "feedbackButton"
                icon.source: screen.iconUrl("feedback")
                focusPolicy: Qt.NoFocus
                Accessible.name: screen.labels.feedback
                onClicked: screen.scaffold.openSubpage(ScaffoldViewModel.Feedback)
                HelpToolTip { shown: feedbackButton.hovered; markdown: screen.scaffold.feedbackTooltip }
            }
            ToolButton {
                objectName: "signOutButton"
                text: screen.labels.signOut
                icon.source: screen.iconUrl("logout")
                display: screen.narrow ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
                focusPolicy: Qt.NoFocus
                enabled: !screen.signingOut
                Accessible.name: text
                onClicked: screen.scaffold.signOut()
            }
            ToolButton {
                objectName: "overflowButton"
                icon.source: screen.iconUrl("more")
                focusPolicy: Qt.NoFocus
                Accessible.name: screen.labels.moreActions
                onClicked: overflow.open()
                OverflowMenu {
                    id: overflow
                    y: parent.height
                    scaffold: screen.scaffold
                    theme: screen.theme
                    narrow: screen.narrow
                    onAboutRequested: about.open()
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
                // Drawn as flat buttons for their tinted icons; they do nothing when clicked.
                delegate: ToolButton {
                    required property var modelData
                    text: modelData.text
                    icon.source: Qt.resolvedUrl("icons/" + modelData.icon + ".svg")
                    icon.width: 14
                    icon.height: 14
                    display: AbstractButton.TextBesideIcon
                    font.pixelSize: 12
                    font.capitalization: Font.MixedCase
                    padding: 0
                    height: 28
                    hoverEnabled: false
                    focusPolicy: Qt.NoFocus
                    background: Item {}
                    Accessible.name: modelData.text
                }
            }
        }
    }

    Drawer {
        id: drawer
        width: 260
        height: screen.height
        MenuList {
            anchors.fill: parent
            inDrawer: true
            scaffold: screen.scaffold
            colors: screen.colors
            onChosen: drawer.close()
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        MenuList {
            visible: !screen.narrow
            scaffold: screen.scaffold
            colors: screen.colors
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
                    visible: screen.scaffold.page === ScaffoldViewModel.MessageList
                    padding: 12
                    text: screen.scaffold.pageTitle
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                // A mailbox: below 800 pixels its header (badge and name, at most 30 % of
                // the window) before the tabs; the tabs only when it has several folders.
                RowLayout {
                    id: mailboxLine
                    readonly property bool mailbox: screen.scaffold.page === ScaffoldViewModel.Mailbox
                    readonly property bool hasTabs: screen.scaffold.tabs.length > 1
                    Layout.fillWidth: true
                    visible: mailbox && (screen.narrow || hasTabs)
                    spacing: 0
                    RowLayout {
                        objectName: "mailboxHeader"
                        visible: screen.narrow
                        Layout.fillWidth: false
                        Layout.maximumWidth: screen.width * 0.3
                        Layout.leftMargin: 12
                        Layout.rightMargin: 8
                        spacing: 8
                        Image {
                            readonly property var entry: screen.scaffold.menuItems[screen.scaffold.selectedIndex]
                            source: entry ? screen.iconUrl(entry.icon) : ""
                            sourceSize.width: 24
                            sourceSize.height: 24
                            Layout.preferredWidth: 24
                            Layout.preferredHeight: 24
                            Accessible.ignored: true
                        }
                        Label {
                            Layout.maximumWidth: screen.width * 0.3 - 52
                            text: screen.scaffold.pageTitle
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                        }
                    }
                    MailboxTabs {
                        Layout.fillWidth: true
                        visible: mailboxLine.hasTabs
                        scaffold: screen.scaffold
                    }
                }

                MessagePages {
                    id: messagePages
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    list: screen.list
                    colors: screen.colors
                    compact: screen.compact
                    wide: screen.width >= 900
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
                            icon.source: screen.iconUrl("back")
                            Accessible.name: screen.labels.back
                            onClicked: screen.scaffold.clearSubpage()
                        }
                        Label {
                            objectName: "subpageTitle"
                            text: screen.scaffold.subpageTitle
                            font.pixelSize: 18
                            font.weight: Font.DemiBold
                        }
                    }
                    // The feedback and settings screens are not built yet: their title only.
                    Item {
                        objectName: "placeholderSubpage"
                        Layout.fillHeight: true
                        Layout.fillWidth: true
                        visible: screen.scaffold.subpage === ScaffoldViewModel.Feedback
                                 || screen.scaffold.subpage === ScaffoldViewModel.Settings
                    }
                    FilesSubpage {
                        Layout.fillHeight: true
                        Layout.fillWidth: true
                        visible: active
                        active: screen.files !== null && screen.scaffold.subpage === ScaffoldViewModel.Files
                        files: screen.files
                        colors: screen.colors
                    }
                    // The narrow layout's open message.
                    MessageSubpage {
                        objectName: "messageSubpage"
                        Layout.fillHeight: true
                        Layout.fillWidth: true
                        visible: active
                        active: screen.scaffold.subpage === ScaffoldViewModel.Message && screen.list.current !== null
                        list: screen.list.current
                        colors: screen.colors
                    }
                }
            }
        }
    }

    // The compose windows are placed over the page here once they exist; the host stays
    // empty (and lets every click through) until then.
    Item {
        id: composeOverlay
        objectName: "composeOverlay"
        anchors.fill: parent
        z: 10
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
                    text: screen.scaffold.versionText + "\n" + screen.scaffold.webSite
                    color: screen.colors.onSurfaceVariant
                }
            }
            Label {
                Layout.fillWidth: true
                text: screen.scaffold.aboutText
                textFormat: Text.MarkdownText
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "aboutInviteButton"
                text: screen.labels.invite
                icon.source: screen.iconUrl("person_add")
                flat: true
                Accessible.name: text
                onClicked: {
                    about.close()
                    invite.open()
                }
            }
        }
    }

    // The invite action: the invitation to copy (the desktop has no share sheet).
    Dialog {
        id: invite
        objectName: "inviteDialog"
        anchors.centerIn: parent
        modal: true
        width: Math.min(560, screen.width - 48)
        title: screen.labels.invite
        standardButtons: Dialog.Close
        ColumnLayout {
            width: parent.width
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: screen.labels.invitationSubject + ": " + screen.scaffold.invitationSubject
                wrapMode: Text.Wrap
                font.weight: Font.DemiBold
            }
            TextArea {
                objectName: "invitationText"
                Layout.fillWidth: true
                text: screen.scaffold.invitationText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                Accessible.name: screen.labels.invite
            }
            Button {
                objectName: "copyInvitationButton"
                Layout.alignment: Qt.AlignRight
                text: screen.labels.copyInvitation
                icon.source: screen.iconUrl("content_copy")
                highlighted: true
                Accessible.name: text
                onClicked: {
                    screen.scaffold.copyInvitation()
                    invite.close()
                }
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
