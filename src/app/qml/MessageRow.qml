import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane.ViewModels

// One row of a message list: a checkbox (while selecting or under the pointer) or the
// sender's avatar, the subject and the sender line (bold while unread), then the
// attachment clip and short date, or under the pointer the row's actions; the star last.
// Compact rows are two dense lines, normal rows three. The list, colours and density come
// from the MessageRows view that draws the row.
ItemDelegate {
    id: row
    readonly property MessageRows view: ListView.view as MessageRows
    readonly property MessageListViewModel list: view.list
    readonly property var colors: view.colors
    readonly property bool compact: view.compact
    readonly property bool selectionMode: list.selectionCount > 0
    required property int index
    required property string messageId
    required property string subject
    required property string sender
    required property string senderAddress
    required property string subtitle
    required property string compactSubtitle
    required property string preview
    required property string date
    required property bool unread
    required property bool starred
    required property bool attachments
    required property bool selected

    readonly property var labels: list.labels
    readonly property bool showActions: hovered && !selectionMode

    function iconUrl(name) { return Qt.resolvedUrl("icons/" + name + ".svg") }

    width: view.width
    height: compact ? 56 : 80
    leftPadding: compact ? 16 : 12
    rightPadding: compact ? 16 : 8
    hoverEnabled: true
    highlighted: ListView.isCurrentItem
    focusPolicy: Qt.NoFocus
    Accessible.name: (unread ? labels.unreadPrefix : "") + sender + ", " + subject + ", " + date
    Accessible.role: Accessible.ListItem

    background: Rectangle {
        color: row.selected ? row.colors.secondaryContainer
             : row.highlighted ? Qt.rgba(0, 0, 0, 0.06)
             : row.hovered ? Qt.rgba(0, 0, 0, 0.03) : "transparent"
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: row.colors.outlineVariant
            opacity: 0.6
        }
    }

    onClicked: {
        view.currentIndex = index
        view.forceActiveFocus() // the list's keys act from here on
        if (selectionMode) list.toggleSelected(messageId)
        else list.open(messageId)
    }

    contentItem: RowLayout {
        spacing: 12

        Item {
            Layout.preferredWidth: row.compact ? 28 : 40
            Layout.preferredHeight: row.compact ? 28 : 40
            CheckBox {
                objectName: "rowCheckBox"
                anchors.centerIn: parent
                visible: row.selectionMode || row.hovered
                checked: row.selected
                focusPolicy: Qt.NoFocus
                Accessible.name: row.labels.selectMessageRow + " " + row.subject
                onClicked: row.list.toggleSelected(row.messageId)
            }
            SenderAvatar {
                anchors.centerIn: parent
                visible: !(row.selectionMode || row.hovered)
                address: row.senderAddress
                radiusSize: row.compact ? 14 : 20
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.subject
                elide: Text.ElideRight
                maximumLineCount: 1
                font.bold: row.unread
            }
            Label {
                Layout.fillWidth: true
                text: row.compact ? row.compactSubtitle : row.subtitle
                elide: Text.ElideRight
                maximumLineCount: 1
                font.bold: row.unread
                color: row.colors.onSurfaceVariant
            }
            Label {
                Layout.fillWidth: true
                visible: !row.compact
                text: row.preview
                elide: Text.ElideRight
                maximumLineCount: 1
                font.bold: row.unread
                color: row.colors.onSurfaceVariant
            }
        }

        // Clip and date, or the actions under the pointer.
        Image {
            visible: !row.showActions && row.attachments
            source: row.iconUrl("attach_file")
            sourceSize.width: 16
            sourceSize.height: 16
            opacity: 0.7
            Accessible.name: row.labels.attachments
        }
        Label {
            visible: !row.showActions
            text: row.date
            font.bold: row.unread
            font.pixelSize: 12
            color: row.colors.onSurfaceVariant
        }
        RowButton {
            objectName: "rowReadButton"
            visible: row.showActions
            iconName: row.unread ? "mark_read" : "mail"
            tip: row.unread ? row.labels.markAsRead : row.labels.markAsUnread
            onClicked: row.list.toggleRead(row.messageId)
        }
        RowButton {
            visible: row.showActions && row.list.isInbox
            iconName: "report"; tip: row.labels.markAsSpam
            onClicked: row.list.markAsSpam(row.messageId)
        }
        RowButton {
            visible: row.showActions && row.list.isSpam
            iconName: "not_spam"; tip: row.labels.notSpam
            onClicked: row.list.notSpam(row.messageId)
        }
        RowButton {
            objectName: "rowRestoreButton"
            visible: row.showActions && row.list.isTrash
            iconName: "restore"; tip: row.labels.restore
            onClicked: row.list.restore(row.messageId)
        }
        RowButton {
            objectName: "rowDeleteButton"
            visible: row.showActions
            iconName: row.list.isTrash ? "delete_forever" : "delete"
            tip: row.list.isTrash ? row.labels.deleteForever : row.labels.delete
            onClicked: row.list.deleteFromRow(row.messageId)
        }
        RowButton {
            objectName: "rowStarButton"
            iconName: row.starred ? "star" : "star_border"
            icon.color: row.starred ? "#ffa000" : row.colors.onSurfaceVariant
            tip: row.starred ? row.labels.removeStar : row.labels.addStar
            onClicked: row.list.toggleStar(row.messageId)
        }
    }

    component RowButton: ToolButton {
        required property string tip
        required property string iconName
        icon.source: Qt.resolvedUrl("icons/" + iconName + ".svg")
        icon.width: 20
        icon.height: 20
        display: AbstractButton.IconOnly
        padding: 4
        focusPolicy: Qt.NoFocus
        Accessible.name: tip
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: tip
    }
}
