import QtQuick
import Dorvane

// Above an assistant round: the round logo and the product's name.
Row {
    objectName: "assistantHeader"
    spacing: 8
    height: 24  // not `visible ? 24 : 0`: a hidden screen would shrink every row (its column leaves hidden ones out)
    Rectangle {
        width: 24
        height: 24
        radius: 12
        color: "#1D2939"
        VmIcon { anchors.centerIn: parent; icon: 59102; size: 14; color: "white" }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "Dorvane"
        font.family: "Noto Sans CJK SC"
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: "#1D2939"
    }
}
