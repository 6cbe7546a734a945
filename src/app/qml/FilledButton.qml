import QtQuick
import QtQuick.Templates as T

// A button drawn with plain items, after Material 3's filled and tonal buttons (a text
// button when the fill is transparent): its fill, its label, and a state layer for hover,
// press and keyboard focus. The login screen is the first thing drawn, and the Material
// style's buttons each bring a shadow layer (an offscreen texture and a shader of its own)
// and a ripple; drawn this way its first frame needs no more than plain rectangles and text.
T.Button {
    id: control
    /// The container's colour; transparent gives a text button.
    property color fill: "transparent"
    /// The label's colour, and the state layer's.
    property color ink: "black"
    /// Fully round ends (the default), or a circle when the button is as wide as high.
    property real radius: height / 2

    readonly property bool textOnly: fill.a === 0
    implicitWidth: Math.max(textOnly ? 48 : 64, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(40, implicitContentHeight + topPadding + bottomPadding)
    topInset: 0
    bottomInset: 0
    verticalPadding: 8
    horizontalPadding: textOnly ? 12 : 24
    font.capitalization: Font.MixedCase
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.ink
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: 40
        radius: control.radius
        color: control.fill
        // Hover 8 %, focus and press 12 % of the label's colour over the fill.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.ink
            opacity: control.down || control.visualFocus ? 0.12 : control.hovered ? 0.08 : 0
            visible: opacity > 0
        }
        // The keyboard focus ring.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: control.ink
            visible: control.visualFocus
        }
    }

    // Disabled: the whole button faded, as Material 3 shows it.
    opacity: enabled ? 1 : 0.38
}
