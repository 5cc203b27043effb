import QtQuick
import Dorvane
import QtQuick.Shapes

// What covers the welcome page while files are dragged over it: a faint blue veil with a dashed border, the
// upload picture and the two lines of limits. It ignores the pointer.
Item {
    id: root
    objectName: "chatDropOverlay"
    enabled: false

    Rectangle { anchors.fill: parent; color: "#F2F5FF"; opacity: 0.92 }
    Rectangle { anchors.fill: parent; color: "#3F59FF"; opacity: 0.04 }

    Shape {
        anchors.fill: parent
        anchors.margins: 0.5
        ShapePath {
            strokeColor: "#3F59FF"
            strokeWidth: 1
            strokeStyle: ShapePath.DashLine
            dashPattern: [4, 3]
            fillColor: "transparent"
            startX: 16; startY: 0
            PathLine { x: root.width - 17; y: 0 }
            PathArc { x: root.width - 1; y: 16; radiusX: 16; radiusY: 16 }
            PathLine { x: root.width - 1; y: root.height - 17 }
            PathArc { x: root.width - 17; y: root.height - 1; radiusX: 16; radiusY: 16 }
            PathLine { x: 16; y: root.height - 1 }
            PathArc { x: 0; y: root.height - 17; radiusX: 16; radiusY: 16 }
            PathLine { x: 0; y: 16 }
            PathArc { x: 16; y: 0; radiusX: 16; radiusY: 16 }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        Rectangle {
            objectName: "dropPicture"
            width: 109; height: 98; radius: 12
            color: "#E6EBFF"
            anchors.horizontalCenter: parent.horizontalCenter
            VmIcon { anchors.centerIn: parent; icon: 59115; size: 48; color: "#3F59FF" }
        }
        Text {
            objectName: "dropTitle"
            text: "在此处拖放文件或文件夹(图片仅提取文字)"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 16
            color: "#1F2329"
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            objectName: "dropLimits"
            text: "文件数量：最多 10个，文件类型：docx，doc, txt，pdf，png"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            color: "#8F959E"
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
