import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane.ViewModels

// The security-key prompt: choose a key (twice) for a new Pod, enter it for a Pod with
// keys, or change it. The fields are cleared whenever the view model says so.
Item {
    id: screen
    required property SecurityKeyViewModel model
    required property var colors
    objectName: "securityKeyScreen"

    readonly property bool choosing: model.mode === SecurityKeyViewModel.Choose
    readonly property bool entering: model.mode === SecurityKeyViewModel.Enter
    readonly property bool changing: model.mode === SecurityKeyViewModel.Change

    Rectangle {
        anchors.fill: parent
        color: screen.colors.surface
    }

    Connections {
        target: screen.model
        function onClearFields() {
            oldKeyField.clear()
            keyField.clear()
            repeatField.clear()
        }
    }

    function send() {
        if (changing)
            model.sendChange(oldKeyField.text, keyField.text, repeatField.text)
        else
            model.send(keyField.text, repeatField.text)
    }

    Pane {
        anchors.centerIn: parent
        width: Math.min(440, screen.width - 48)
        padding: 28
        background: Rectangle {
            radius: 16
            color: screen.colors.surfaceContainerLow
        }

        ColumnLayout {
            width: parent.width
            spacing: 14

            Label {
                Layout.fillWidth: true
                text: screen.model.heading
                font.pixelSize: 24
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: screen.model.explanation
                wrapMode: Text.Wrap
                color: screen.colors.onSurfaceVariant
                visible: text.length > 0
            }
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: screen.model.busy || screen.model.mode === SecurityKeyViewModel.Checking
                visible: running
            }
            TextField {
                id: oldKeyField
                objectName: "oldKeyField"
                Layout.fillWidth: true
                visible: screen.changing
                echoMode: TextInput.Password
                placeholderText: "Current security key"
                enabled: !screen.model.busy
            }
            TextField {
                id: keyField
                objectName: "keyField"
                Layout.fillWidth: true
                visible: screen.choosing || screen.entering || screen.changing
                echoMode: TextInput.Password
                placeholderText: screen.changing ? "New security key" : "Security key"
                enabled: !screen.model.busy
                focus: visible
                onAccepted: screen.entering ? screen.send() : repeatField.forceActiveFocus()
            }
            TextField {
                id: repeatField
                objectName: "repeatField"
                Layout.fillWidth: true
                visible: screen.choosing || screen.changing
                echoMode: TextInput.Password
                placeholderText: "Repeat the security key"
                enabled: !screen.model.busy
                onAccepted: screen.send()
            }
            Label {
                objectName: "keyMessage"
                Layout.fillWidth: true
                text: screen.model.message
                visible: text.length > 0
                wrapMode: Text.Wrap
                color: screen.colors.error
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    text: "Sign out"
                    flat: true
                    enabled: !screen.model.busy
                    onClicked: screen.model.leave()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "retryButton"
                    visible: screen.model.mode === SecurityKeyViewModel.Failed
                    text: "Try again"
                    onClicked: screen.model.retry()
                }
                Button {
                    objectName: "submitKeyButton"
                    visible: screen.choosing || screen.entering || screen.changing
                    text: screen.changing ? "Change key" : "Continue"
                    highlighted: true
                    enabled: !screen.model.busy
                    onClicked: screen.send()
                }
            }
        }
    }
}
