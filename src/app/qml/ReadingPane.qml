import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane.ViewModels

// One open message: the navigation line (Back, newer/older, position), the actions (beside
// it in a window at least 600 wide, on their own wrapping line below it otherwise), the
// subject, the header with avatar, names, date and age, the body, and one chip per
// attachment. Texts and behaviour come from the ReadingPaneViewModel.
Pane {
    id: root
    required property ReadingPaneViewModel pane
    required property var colors
    objectName: "readingPane"
    padding: 0
    Accessible.name: root.pane.subject

    // The window's width decides, not the pane's; but actions that would not fit beside the
    // navigation line (the pane beside the list in a window just over 900 wide) go on their
    // own line, as in narrow windows, rather than pushing the pane wider than itself.
    readonly property bool actionsBeside: (Window.window ? Window.window.width : width) >= 600
                                          && width >= besideWidth
    readonly property real besideWidth: backButton.implicitWidth * (pane.actions.length + 3) + 24
                                        + positionLabel.implicitWidth + 12
    readonly property var labels: pane.labels
    readonly property bool typing: Window.activeFocusItem !== null
                                   && Window.activeFocusItem.hasOwnProperty("cursorPosition")

    function iconUrl(name) { return Qt.resolvedUrl("icons/" + name + ".svg") }

    background: Rectangle { color: root.colors.surface }

    Shortcut {
        sequences: ["R"]
        enabled: root.visible && root.pane.hasMessage && !root.typing
        onActivated: root.pane.act("reply")
    }
    Shortcut {
        sequences: ["A"]
        enabled: root.visible && root.pane.hasMessage && !root.typing
        onActivated: root.pane.act("replyAll")
    }
    Shortcut {
        sequences: ["F"]
        enabled: root.visible && root.pane.hasMessage && !root.typing
        onActivated: root.pane.act("forward")
    }

    // The buttons made from the pane's lists (actions, attachments) reach the pane through
    // the ButtonStrip they are in.
    component ActionButton: ToolButton {
        required property var modelData
        readonly property ButtonStrip strip: parent as ButtonStrip
        objectName: "action_" + modelData.id
        icon.source: Qt.resolvedUrl("icons/" + modelData.icon + ".svg")
        icon.color: modelData.checked ? "#FFA000" : strip ? strip.colors.onSurfaceVariant : "transparent"
        focusPolicy: Qt.NoFocus
        Accessible.name: modelData.label
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: modelData.label
        onClicked: strip.pane.act(modelData.id)
    }

    component AttachmentChip: Button {
        required property var modelData
        readonly property ButtonStrip strip: parent as ButtonStrip
        objectName: "attachmentChip" + modelData.index
        text: modelData.label
        icon.source: Qt.resolvedUrl("icons/attach_file.svg")
        flat: true
        font.capitalization: Font.MixedCase
        Accessible.name: (strip ? strip.labels.saveAttachment + " " : "") + modelData.label
        onClicked: strip.pane.saveAttachment(modelData.index)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "navigationLine"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 8
            spacing: 0
            ToolButton {
                id: backButton
                objectName: "readingPaneBack"
                icon.source: root.iconUrl("back")
                focusPolicy: Qt.NoFocus
                Accessible.name: root.labels.back
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: root.labels.back
                onClicked: root.pane.close()
            }
            Item { Layout.fillWidth: true }
            ButtonStrip {
                visible: root.actionsBeside
                pane: root.pane
                colors: root.colors
                Repeater {
                    model: root.actionsBeside ? root.pane.actions : []
                    delegate: ActionButton {}
                }
            }
            Item { visible: root.actionsBeside; Layout.preferredWidth: 24 }
            ToolButton {
                objectName: "newerMessage"
                icon.source: root.iconUrl("expand_less")
                enabled: root.pane.newerEnabled
                focusPolicy: Qt.NoFocus
                Accessible.name: root.labels.newer
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: root.labels.newer
                onClicked: root.pane.newer()
            }
            Label {
                id: positionLabel
                objectName: "positionText"
                text: root.pane.positionText
                color: root.colors.onSurfaceVariant
            }
            ToolButton {
                objectName: "olderMessage"
                icon.source: root.iconUrl("expand_more")
                enabled: root.pane.olderEnabled
                focusPolicy: Qt.NoFocus
                Accessible.name: root.labels.older
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: root.labels.older
                onClicked: root.pane.older()
            }
        }

        // Narrow windows: the actions on their own line, right-aligned, wrapping. The flow
        // runs right to left over the reversed list, so the order reads left to right.
        ButtonStrip {
            objectName: "narrowActions"
            visible: !root.actionsBeside
            pane: root.pane
            colors: root.colors
            Layout.fillWidth: true
            Layout.rightMargin: 8
            layoutDirection: Qt.RightToLeft
            Repeater {
                model: root.actionsBeside ? [] : Array.from(root.pane.actions).reverse()
                delegate: ActionButton {}
            }
        }

        Label {
            objectName: "subjectText"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
            text: root.pane.subject
            wrapMode: Text.Wrap
            font.pixelSize: 22
            color: root.colors.onSurface
        }

        RowLayout {
            objectName: "messageHeader"
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            SenderAvatar {
                Layout.alignment: Qt.AlignTop
                address: root.pane.senderAddress
                radiusSize: 20
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "senderName"
                    Layout.fillWidth: true
                    text: root.pane.senderName
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "toLine"
                    Layout.fillWidth: true
                    visible: root.pane.toLine.length > 0
                    text: root.pane.toLine
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: root.colors.onSurfaceVariant
                }
                Label {
                    objectName: "ccLine"
                    Layout.fillWidth: true
                    visible: root.pane.ccLine.length > 0
                    text: root.pane.ccLine
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: root.colors.onSurfaceVariant
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Label {
                    objectName: "dateText"
                    Layout.alignment: Qt.AlignRight
                    text: root.pane.dateText
                    color: root.colors.onSurfaceVariant
                }
                Label {
                    objectName: "ageText"
                    Layout.alignment: Qt.AlignRight
                    visible: root.pane.ageText.length > 0
                    text: root.pane.ageText
                    color: root.colors.onSurfaceVariant
                    font.pixelSize: 12
                }
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: root.colors.outlineVariant }

        MessageBody {
            Layout.fillWidth: true
            Layout.fillHeight: true
            pane: root.pane
            colors: root.colors
        }

        Rectangle {
            visible: root.pane.attachments.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: root.colors.outlineVariant
        }
        ButtonStrip {
            objectName: "attachmentChips"
            visible: root.pane.attachments.length > 0
            pane: root.pane
            colors: root.colors
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 8
            Accessible.name: root.labels.attachments
            Repeater {
                model: root.pane.attachments
                delegate: AttachmentChip {}
            }
        }
    }
}
