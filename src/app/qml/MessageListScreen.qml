import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane.ViewModels

// One folder's message list: the toolbar (Compose in the wide layout, the search field),
// the selection bar, the body (loading placeholder, error, empty, no results, or the rows)
// and, in a window at least 900 wide, the reading pane beside the 380-wide list column.
// Everything it shows and does comes from its MessageListViewModel.
Item {
    id: page
    required property MessageListViewModel list
    required property var colors
    required property bool compact
    /// The window is at least 900 logical pixels wide.
    required property bool wide

    readonly property var labels: list.labels
    readonly property bool selectionMode: list.selectionCount > 0

    function iconUrl(name) { return Qt.resolvedUrl("icons/" + name + ".svg") }
    function focusSearch() { search.forceActiveFocus() }
    function focusList() { rows.forceActiveFocus() }

    Binding { target: page.list; property: "wideLayout"; value: page.wide }

    // The keys of the list, wherever the focus is on this page except in the search field.
    Shortcut { sequence: "/"; enabled: page.visible && !search.activeFocus; onActivated: page.focusSearch() }
    Shortcut {
        sequence: "Esc"
        enabled: page.visible && page.list.paneMessageId.length > 0 && page.wide
        onActivated: page.list.closePane()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            id: column
            Layout.preferredWidth: page.wide ? 380 : -1
            Layout.fillWidth: !page.wide
            Layout.fillHeight: true
            spacing: 0

            // Toolbar: Compose (wide layout), then the search field.
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 8
                spacing: 8
                Button {
                    objectName: "composeButton"
                    visible: page.wide
                    highlighted: true
                    text: page.labels.compose
                    icon.source: page.iconUrl("edit")
                    Accessible.name: text
                    onClicked: page.list.compose()
                }
                TextField {
                    id: search
                    objectName: "searchField"
                    Layout.fillWidth: true
                    placeholderText: page.labels.searchHint
                    leftPadding: 36
                    rightPadding: clearSearch.visible ? 40 : 12
                    text: page.list.searchText
                    Accessible.name: page.labels.searchHint
                    onTextEdited: page.list.searchText = text
                    Keys.onEscapePressed: page.focusList()
                    Keys.onDownPressed: page.focusList()
                    Image {
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        source: page.iconUrl("search")
                        sourceSize.width: 20
                        sourceSize.height: 20
                        opacity: 0.6
                    }
                    ToolButton {
                        id: clearSearch
                        objectName: "clearSearchButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: search.text.length > 0
                        icon.source: page.iconUrl("close")
                        focusPolicy: Qt.NoFocus
                        Accessible.name: page.labels.clearSearch
                        ToolTip.visible: hovered
                        ToolTip.text: page.labels.clearSearch
                        onClicked: page.list.searchText = ""
                    }
                }
            }

            // Selection bar, while a visible message is selected.
            Rectangle {
                objectName: "selectionBar"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                visible: page.selectionMode
                color: page.colors.secondaryContainer
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    spacing: 0
                    BarButton { iconName: "close"; tip: page.labels.clearSelection; onClicked: page.list.clearSelection() }
                    Label {
                        objectName: "selectionText"
                        Layout.fillWidth: true
                        text: page.list.selectionText
                        color: page.colors.onSecondaryContainer
                    }
                    BarButton {
                        objectName: "bulkReadButton"
                        iconName: page.list.allSelectedRead ? "mail" : "mark_read"
                        tip: page.list.allSelectedRead ? page.labels.markAsUnread : page.labels.markAsRead
                        onClicked: page.list.bulkToggleRead()
                    }
                    BarButton {
                        visible: page.list.isInbox
                        iconName: "report"; tip: page.labels.markAsSpam; onClicked: page.list.bulkSpam()
                    }
                    BarButton {
                        visible: page.list.isSpam
                        iconName: "not_spam"; tip: page.labels.notSpam; onClicked: page.list.bulkUnspam()
                    }
                    BarButton {
                        visible: page.list.isTrash
                        objectName: "bulkRestoreButton"
                        iconName: "restore"; tip: page.labels.restore; onClicked: page.list.bulkRestoreSelected()
                    }
                    BarButton {
                        objectName: "bulkDeleteButton"
                        iconName: page.list.isTrash ? "delete_forever" : "delete"
                        tip: page.list.isTrash ? page.labels.deleteForever : page.labels.delete
                        onClicked: page.list.bulkRemove()
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                // Eight placeholder rows pulsing until the first list is known.
                Column {
                    objectName: "loadingSkeleton"
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 20
                    visible: page.list.body === MessageListViewModel.Loading
                    Material.foreground: page.colors.outlineVariant
                    Accessible.name: page.labels.loading
                    SequentialAnimation on opacity {
                        running: page.list.body === MessageListViewModel.Loading && page.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 1.0; to: 0.4; duration: 1000 }
                        NumberAnimation { from: 0.4; to: 1.0; duration: 1000 }
                    }
                    Repeater {
                        model: 8
                        // The placeholders' grey is the skeleton's foreground, which they inherit.
                        delegate: Row {
                            id: placeholder
                            readonly property color grey: Material.foreground
                            spacing: 12
                            Rectangle { width: 40; height: 40; radius: 20; color: placeholder.grey }
                            Column {
                                spacing: 8
                                anchors.verticalCenter: parent.verticalCenter
                                Rectangle { width: 180; height: 12; radius: 4; color: placeholder.grey }
                                Rectangle { width: placeholder.parent.width - 68; height: 10; radius: 4; color: placeholder.grey }
                            }
                        }
                    }
                }

                // The first load failed.
                ColumnLayout {
                    objectName: "errorView"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 360)
                    visible: page.list.body === MessageListViewModel.Error
                    spacing: 8
                    Image {
                        Layout.alignment: Qt.AlignHCenter
                        source: page.iconUrl("error")
                        sourceSize.width: 48
                        sourceSize.height: 48
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: page.labels.failedToLoad
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: page.list.errorText
                        color: page.colors.error
                        wrapMode: Text.Wrap
                    }
                    Button {
                        objectName: "retryButton"
                        Layout.alignment: Qt.AlignHCenter
                        text: page.labels.retry
                        Accessible.name: text
                        onClicked: page.list.refresh()
                    }
                }

                // An empty folder, or a search that matches nothing.
                ColumnLayout {
                    objectName: "emptyView"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 360)
                    visible: page.list.body === MessageListViewModel.Empty
                             || page.list.body === MessageListViewModel.NoResults
                    spacing: 8
                    Image {
                        Layout.alignment: Qt.AlignHCenter
                        visible: page.list.body === MessageListViewModel.Empty
                        source: page.iconUrl(page.list.isTrash ? "delete" : page.list.isSpam ? "report" : "inbox")
                        sourceSize.width: 48
                        sourceSize.height: 48
                        opacity: 0.6
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: page.list.body === MessageListViewModel.Empty ? page.list.emptyHeading : page.list.noResultsText
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        visible: page.list.body === MessageListViewModel.Empty
                        text: page.labels.emptyText
                        color: page.colors.onSurfaceVariant
                        wrapMode: Text.Wrap
                    }
                }

                // The rows: a ListView draws only those in sight.
                MessageRows {
                    id: rows
                    objectName: "messageList"
                    list: page.list
                    colors: page.colors
                    compact: page.compact
                    anchors.fill: parent
                    visible: page.list.body === MessageListViewModel.Rows
                    clip: true
                    focus: true
                    activeFocusOnTab: true
                    reuseItems: true
                    cacheBuffer: 400
                    boundsBehavior: Flickable.DragAndOvershootBounds
                    keyNavigationEnabled: true
                    highlightMoveDuration: 0
                    Accessible.name: page.labels.messages
                    Accessible.role: Accessible.List
                    model: page.list.rows
                    // Pulling the list down past its top refreshes it.
                    onDragEnded: if (contentY < -72) page.list.refresh()

                    Keys.onPressed: (event) => {
                        const row = rows.currentItem as MessageRow
                        if (event.text === "j") { rows.incrementCurrentIndex(); event.accepted = true }
                        else if (event.text === "k") { rows.decrementCurrentIndex(); event.accepted = true }
                        else if (!row) return
                        else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) { page.list.open(row.messageId); event.accepted = true }
                        else if (event.key === Qt.Key_Delete) { page.list.deleteFromRow(row.messageId); event.accepted = true }
                        else if (event.text === "s") { page.list.toggleStar(row.messageId); event.accepted = true }
                        else if (event.text === "x" || event.key === Qt.Key_Space) { page.list.toggleSelected(row.messageId); event.accepted = true }
                    }

                    delegate: MessageRow {}
                    ScrollBar.vertical: ScrollBar {}
                }
            }
        }

        Rectangle {
            visible: page.wide
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: page.colors.outlineVariant
        }

        // The reading pane of the wide layout.
        Item {
            objectName: "readingPaneArea"
            visible: page.wide
            Layout.fillWidth: true
            Layout.fillHeight: true
            ReadingPaneSlot {
                anchors.fill: parent
                anchors.margins: 20
                list: page.list
                colors: page.colors
            }
        }
    }

    // The narrow layout's floating Compose button.
    RoundButton {
        objectName: "composeFab"
        visible: !page.wide
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 56
        height: 56
        highlighted: true
        icon.source: page.iconUrl("edit")
        Accessible.name: page.labels.compose
        ToolTip.visible: hovered
        ToolTip.text: page.labels.compose
        onClicked: page.list.compose()
    }

    Dialog {
        objectName: "deleteForeverDialog"
        anchors.centerIn: Overlay.overlay
        modal: true
        width: Math.min(440, page.width - 48)
        title: page.labels.confirmTitle
        visible: page.list.confirming && page.visible
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Label {
            objectName: "deleteForeverText"
            width: parent.width
            text: page.list.confirmationText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "cancelDeleteButton"
                text: page.labels.cancel
                flat: true
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmDeleteButton"
                text: page.labels.deleteForever
                flat: true
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: page.list.answerConfirmation(true)
        onRejected: page.list.answerConfirmation(false)
    }

    component BarButton: ToolButton {
        required property string tip
        required property string iconName
        icon.source: Qt.resolvedUrl("icons/" + iconName + ".svg")
        display: AbstractButton.IconOnly
        focusPolicy: Qt.NoFocus
        Accessible.name: tip
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: tip
    }
}
