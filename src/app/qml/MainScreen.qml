import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane.ViewModels

// The main screen: the signed-in WebID, the mail folders and the chosen folder's messages.
Page {
    id: screen
    required property MainViewModel model
    required property var colors
    required property bool signingOut
    objectName: "mainScreen"

    background: Rectangle { color: screen.colors.surface }

    header: ToolBar {
        Material.background: screen.colors.surfaceContainer
        Material.foreground: screen.colors.onSurface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 12
            Label {
                text: "Corvane"
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "webIdLabel"
                Layout.fillWidth: true
                text: screen.model.webId
                elide: Text.ElideMiddle
                color: screen.colors.onSurfaceVariant
                horizontalAlignment: Text.AlignRight
            }
            ToolButton {
                objectName: "refreshButton"
                text: "Refresh"
                // Toolbar buttons act and leave the keyboard focus where it was.
                focusPolicy: Qt.NoFocus
                enabled: !screen.model.loading
                onClicked: screen.model.refresh()
            }
            ToolButton {
                objectName: "signOutButton"
                text: "Sign out"
                focusPolicy: Qt.NoFocus
                enabled: !screen.signingOut
                onClicked: screen.model.signOut()
            }
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: folderList
            objectName: "folderList"
            Layout.preferredWidth: 168
            Layout.fillHeight: true
            model: screen.model.folders
            topMargin: 8
            delegate: ItemDelegate {
                required property var modelData
                width: folderList.width
                text: modelData.title
                highlighted: modelData.id === screen.model.selectedFolder
                onClicked: screen.model.selectFolder(modelData.id)
            }
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: screen.colors.outlineVariant
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: messageList
                objectName: "messageList"
                anchors.fill: parent
                topMargin: 8
                clip: true
                model: screen.model.messages
                delegate: ItemDelegate {
                    id: row
                    required property string sender
                    required property string subject
                    required property string date
                    required property bool unread
                    width: messageList.width
                    height: 64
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
                visible: !screen.model.loading && messageList.count === 0
                width: Math.min(implicitWidth, parent.width - 48)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: screen.model.folderError.length > 0
                      ? screen.model.folderError
                      : "No messages in " + screen.model.selectedTitle + "."
                color: screen.model.folderError.length > 0 ? screen.colors.error : screen.colors.onSurfaceVariant
            }

            BusyIndicator {
                anchors.centerIn: parent
                running: screen.model.loading
                visible: running
            }
        }
    }
}
