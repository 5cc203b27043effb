import QtQuick
import Dorvane

// "输出结果(n)" and a chevron, blue while hovered; a tap asks for the output results.
Row {
    id: link
    objectName: "resultCardOutputLink"
    property int count: 0
    signal tapped()
    spacing: 2
    readonly property color shade: hover.hovered ? "#2E6DB4" : "#344054"

    Text {
        objectName: "resultCardOutputLinkText"
        text: "输出结果(" + link.count + ")"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        color: link.shade
    }
    VmIcon { anchors.verticalCenter: parent.verticalCenter; icon: 59113; size: 14; color: link.shade }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: link.tapped() }
}
