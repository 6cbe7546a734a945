import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Corvane.ViewModels

// The login screen's buttons, two to a row, each with its help: a tooltip on hover and a
// "?" that keeps the help open where its links can be clicked and reached with the
// keyboard. Cells reach the grid through their parent.
GridLayout {
    id: grid
    required property LoginViewModel model
    required property var colors
    /// For the help popups, kept inside the screen.
    required property real screenWidth
    columns: 2
    columnSpacing: 12
    rowSpacing: 4
    enabled: !grid.model.busy

    Repeater {
        model: grid.model.buttons
        delegate: RowLayout {
            id: cell
            required property var modelData
            required property int index
            // The buttons this cell is drawn in.
            readonly property LoginButtons buttons: parent as LoginButtons
            readonly property bool helpOpen: helpButton.help !== null && helpButton.help.opened
            Layout.fillWidth: true
            spacing: 0
            FilledButton {
                id: button
                objectName: cell.modelData.id + "Button"
                Layout.fillWidth: true
                text: cell.modelData.label
                // The first button (Login) is the filled one, the others tonal.
                fill: cell.index === 0 ? cell.buttons.colors.primary : cell.buttons.colors.secondaryContainer
                ink: cell.index === 0 ? cell.buttons.colors.onPrimary : cell.buttons.colors.onSecondaryContainer
                onClicked: cell.buttons.model.activate(cell.modelData.id)

                HelpToolTip {
                    shown: button.hovered && !cell.helpOpen
                    markdown: cell.modelData.helpText
                }
            }
            // The help stays open where its links can be clicked and reached
            // with the keyboard, until closed.
            FilledButton {
                id: helpButton
                objectName: cell.modelData.id + "HelpButton"
                text: "?"
                implicitWidth: 40
                ink: cell.buttons.colors.onSurfaceVariant
                Accessible.name: "Help on " + cell.modelData.label
                // Made the first time it is asked for, from its address like the tooltip
                // (HelpToolTip.qml), so that its controls load with it.
                property T.Popup help: null
                onClicked: {
                    if (!help)
                        help = Qt.createComponent("LoginHelpPopup.qml").createObject(helpButton, {
                            model: cell.buttons.model, entry: cell.modelData,
                            anchor: helpButton, screenWidth: Qt.binding(() => cell.buttons.screenWidth)
                        }) as T.Popup
                    if (help.opened)
                        help.close()
                    else
                        help.open()
                }
            }
        }
    }
}
