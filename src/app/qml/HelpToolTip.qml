import QtQuick

// The Markdown tooltip of a button or action (MarkdownToolTip.qml), declared inside the
// control it explains. The tooltip is made the first time `shown` holds: help texts are long
// Markdown, and laying out every button's tooltip up front cost the login screen most of the
// time to its first frame.
Item {
    id: holder
    /// Whether the tooltip is wanted now (it appears after its delay), typically the control's hovered.
    property bool shown
    property string markdown
    property MarkdownToolTip tip: null
    readonly property Component tipComponent: Component { MarkdownToolTip {} }

    function follow() {
        if (holder.shown && !holder.tip)
            holder.tip = holder.tipComponent.createObject(holder.parent, {
                markdown: Qt.binding(() => holder.markdown)
            }) as MarkdownToolTip
        if (holder.tip)
            holder.tip.visible = holder.shown
    }
    onShownChanged: holder.follow()
    Component.onCompleted: holder.follow()
}
