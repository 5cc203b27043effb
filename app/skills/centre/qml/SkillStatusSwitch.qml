import QtQuick

// The on/off switch of a skill: a 30 × 18 track with a 14 × 14 white knob. Without `interactive` it ignores taps.
Rectangle {
    id: toggle
    property bool on: false
    property bool interactive: true
    signal toggled()

    objectName: "skillStatusSwitch"
    width: 30
    height: 18
    radius: 9
    color: on ? "#3F59FF" : "#D9E2EC"
    Behavior on color { ColorAnimation { duration: 180; easing.type: Easing.OutCubic } }

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.onPressAction: if (interactive) toggled()

    Rectangle {
        objectName: "skillStatusSwitchKnob"
        x: toggle.on ? toggle.width - width - 2 : 2
        y: 2
        width: 14
        height: 14
        radius: 7
        color: "white"
        Behavior on x { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    }
    MouseArea {
        anchors.fill: parent
        enabled: toggle.interactive
        cursorShape: toggle.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: toggle.toggled()
    }
}
