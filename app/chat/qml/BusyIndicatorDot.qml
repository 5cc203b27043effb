import QtQuick

// A small turning progress circle in the accent colour; it turns only while it is shown.
Item {
    id: dot
    implicitWidth: 20
    implicitHeight: 20
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.color: "#D6DBFF"
        border.width: 2
    }
    Rectangle {
        width: 6; height: 6; radius: 3
        color: "#3F59FF"
        x: parent.width / 2 - 3
        y: 0
    }
    RotationAnimator on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: dot.visible }
}
