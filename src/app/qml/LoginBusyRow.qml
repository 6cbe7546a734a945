import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane.ViewModels

// The login screen's row while it connects: a busy indicator, what it is doing, and Cancel.
// Loaded by its address the first time the screen is busy (LoginScreen.qml), so that its
// types are not part of the screen's first frame.
RowLayout {
    id: row
    required property LoginViewModel model
    required property var colors
    spacing: 12

    BusyIndicator {
        running: row.model.busy
        Layout.preferredWidth: 36
        Layout.preferredHeight: 36
    }
    Label {
        Layout.fillWidth: true
        text: row.model.statusText
        wrapMode: Text.Wrap
        color: row.colors.onSurfaceVariant
    }
    FilledButton {
        objectName: "cancelButton"
        text: "Cancel"
        ink: row.colors.primary
        onClicked: row.model.cancel()
    }
}
