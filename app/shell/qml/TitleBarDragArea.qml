import QtQuick
import Dorvane

// A free area of the title bar: a drag moves the window, a double click maximises or restores it.
MouseArea {
    id: area
    required property TitleBarController controller
    property point pressedAt

    acceptedButtons: Qt.LeftButton
    onPressed: (mouse) => pressedAt = Qt.point(mouse.x, mouse.y)
    onPositionChanged: (mouse) => {
        if (pressed && Math.abs(mouse.x - pressedAt.x) + Math.abs(mouse.y - pressedAt.y) >= 3)
            controller.startMove()
    }
    onDoubleClicked: controller.toggleMaximized()
}
