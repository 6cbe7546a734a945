import QtQuick

// The Markdown tooltip of a button or action (MarkdownToolTip.qml), declared inside the
// control it explains. The tooltip is made the first time `shown` holds: help texts are long
// Markdown, and laying out every button's tooltip up front cost the login screen most of the
// time to its first frame. It is made from its address, so that the tooltip's types load
// with the first tooltip shown, not with the screen.
Item {
    id: holder
    /// Whether the tooltip is wanted now (it appears after its delay), typically the control's hovered.
    property bool shown
    property string markdown
    property QtObject tip: null

    function follow() {
        if (holder.shown && !holder.tip)
            holder.tip = Qt.createComponent("MarkdownToolTip.qml").createObject(holder.parent, {
                markdown: Qt.binding(() => holder.markdown)
            })
        if (holder.tip)
            holder.tip.visible = holder.shown
    }
    onShownChanged: holder.follow()
    Component.onCompleted: holder.follow()
}
