import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tooltip whose text is Markdown (the help texts of buttons and actions), declared inside
// the control it explains. The tooltip is made only while `shown` holds and dropped after:
// help texts are long Markdown, and laying out every button's tooltip up front cost the login
// screen most of the time to its first frame.
Loader {
    id: holder
    /// Whether the tooltip is wanted now (it appears after its delay), typically the control's hovered.
    property bool shown
    property string markdown
    active: shown
    sourceComponent: ToolTip {
        id: tip
        parent: holder.parent
        visible: true
        delay: 600
        timeout: -1
        width: Math.min(implicitWidth, 520)
        contentItem: Label {
            text: holder.markdown
            textFormat: Text.MarkdownText
            wrapMode: Text.Wrap
            color: tip.Material.foreground
        }
    }
}
