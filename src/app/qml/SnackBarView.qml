import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane.ViewModels

// Draws the window's snack bar; the shell decides what it says and for how long.
Rectangle {
    id: bar
    required property SnackBar snackBar
    required property var colors

    objectName: "snackBar"
    visible: snackBar.shown
    radius: 4
    color: colors.inverseSurface
    width: Math.min(parent.width - 48, label.implicitWidth + 32)
    height: label.implicitHeight + 28

    Label {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, bar.parent.width - 80)
        text: bar.snackBar.text
        color: bar.colors.inverseOnSurface
        wrapMode: Text.Wrap
    }

    MouseArea {
        anchors.fill: parent
        onClicked: bar.snackBar.dismiss()
    }
}
