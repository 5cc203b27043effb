import QtQuick
import Dorvane

// "输出结果(n)" and a small chevron: the accent colour while the pointer is over it, else 65 % black. The whole
// row is the tap target.
Row {
    id: link
    objectName: "resultCardOutputLink"
    property int count: 0
    signal tapped()
    spacing: 2
    readonly property color shade: hover.hovered ? "#3F59FF" : Qt.rgba(0, 0, 0, 0.65)

    Text {
        objectName: "resultCardOutputLinkText"
        text: "输出结果(" + link.count + ")"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 14
        color: link.shade
    }
    VmIcon { anchors.verticalCenter: parent.verticalCenter; icon: 59113; size: 12; color: link.shade }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: link.tapped() }
}
