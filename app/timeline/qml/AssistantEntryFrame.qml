import QtQuick

// The frame of the assistant-side views: 18 px at the sides, 8 above and below, nothing above when the entry
// joins the one before it.
Item {
    id: frame
    property bool joinsPrevious: false
    default property alias content: inner.data
    readonly property real innerWidth: inner.width
    readonly property real contentHeight: inner.childrenRect.height

    implicitHeight: inner.childrenRect.height + (joinsPrevious ? 0 : 8) + 8

    Item {
        id: inner
        x: 18
        y: frame.joinsPrevious ? 0 : 8
        width: Math.max(0, frame.width - 36)
        height: childrenRect.height
    }
}
