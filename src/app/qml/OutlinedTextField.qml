import QtQuick
import QtQuick.Templates as T

// A one-line text field drawn with plain items, after Material 3's outlined text field: an
// outline that thickens in the accent colour while the field has focus, and the placeholder
// while it is empty. Drawn this way for the login screen's first frame (FilledButton.qml).
T.TextField {
    id: control
    /// Colours: the text, the placeholder and the idle outline, the focused outline and the
    /// selection, the selected text.
    property color ink: "black"
    property color hint: "gray"
    property color accent: "blue"
    property color selectedInk: "white"

    implicitWidth: Math.max(120, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(56, contentHeight + topPadding + bottomPadding)
    padding: 16
    verticalAlignment: TextInput.AlignVCenter
    color: control.ink
    selectionColor: control.accent
    selectedTextColor: control.selectedInk
    placeholderTextColor: control.hint
    opacity: enabled ? 1 : 0.38

    Text {
        x: control.leftPadding
        y: control.topPadding
        width: control.width - control.leftPadding - control.rightPadding
        height: control.height - control.topPadding - control.bottomPadding
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        elide: Text.ElideRight
        visible: control.length === 0 && control.preeditText.length === 0
    }

    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? control.accent : control.hovered ? control.ink : control.hint
    }
}
