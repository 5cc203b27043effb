import QtQuick
import Dorvane

// A 34 × 20 on/off pill showing `value`; it never changes by itself. With `active` a tap emits toggled();
// without, it looks the same and lets the tap through to what encloses it.
Item {
    id: control
    property bool value: false
    property bool active: true
    signal toggled()

    implicitWidth: 34
    implicitHeight: 20

    Rectangle {
        objectName: "switchTrack"
        anchors.fill: parent
        radius: height / 2
        color: control.value ? "#3F59FF" : "#D9E2EC"
        Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }

        Rectangle {
            width: 16
            height: 16
            radius: 8
            y: 2
            x: control.value ? parent.width - width - 2 : 2
            color: "white"
            Behavior on x { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: control.active
        cursorShape: Qt.PointingHandCursor
        onClicked: control.toggled()
    }
}
