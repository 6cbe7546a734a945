import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane.ViewModels

// Draws the window's open snack bars stacked, oldest on top; the shell decides what they
// say, their colour and how long they stay. Sized by the loader it is made in (Main.qml).
Column {
    id: stack
    required property SnackBar snackBar
    required property var colors

    objectName: "snackBars"
    spacing: 8

    function fill(style) {
        switch (style) {
        case SnackBar.Orange: return "#ef6c00"
        case SnackBar.Red: return "#c62828"
        case SnackBar.Green: return "#2e7d32"
        default: return stack.colors.inverseSurface
        }
    }

    Repeater {
        model: stack.snackBar.bars
        delegate: Rectangle {
            id: bar
            required property var modelData
            // The stack this bar is drawn in.
            readonly property SnackBarView view: parent as SnackBarView
            objectName: "snackBar"
            width: bar.view.width
            height: row.implicitHeight + 20
            radius: 4
            color: bar.view.fill(modelData.style)
            Accessible.role: Accessible.AlertMessage
            Accessible.name: modelData.text

            RowLayout {
                id: row
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                spacing: 8
                Label {
                    objectName: "snackBarText"
                    Layout.fillWidth: true
                    text: bar.modelData.text
                    color: bar.modelData.style === SnackBar.Plain ? bar.view.colors.inverseOnSurface : "white"
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "snackBarAction"
                    visible: bar.modelData.actionLabel.length > 0
                    text: bar.modelData.actionLabel
                    flat: true
                    Material.foreground: "white"
                    Accessible.name: text
                    onClicked: bar.view.snackBar.trigger(bar.modelData.id)
                }
                ToolButton {
                    text: "✕"
                    Material.foreground: "white"
                    Accessible.name: "Close notice"
                    onClicked: bar.view.snackBar.dismiss(bar.modelData.id)
                }
            }
        }
    }
}
