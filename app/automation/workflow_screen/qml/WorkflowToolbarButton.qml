import QtQuick
import QtQuick.Layouts
import Dorvane

// A toolbar action: an icon (or a small spinner while `busy`) and a text; outlined, or filled in the accent
// colour. Disabled while `busy`.
Rectangle {
    id: button
    property string text: ""
    property int icon: 0
    // Draws a play triangle instead of a font glyph.
    property bool playIcon: false
    property bool filled: false
    property bool busy: false
    readonly property color accent: "#3A5BD9"
    readonly property color foreground: filled ? "white" : "#1F2329"
    signal clicked()

    implicitWidth: row.implicitWidth + 28
    implicitHeight: 32
    radius: 6
    enabled: !busy
    color: filled ? (busy ? "#7F95E8" : accent) : (area.containsMouse && enabled ? "#F2F3F5" : "white")
    border.color: filled ? color : "#C9CDD4"
    border.width: 1
    opacity: enabled || busy ? 1 : 0.45

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Spinner {
            objectName: button.objectName + "Spinner"
            visible: button.busy
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            lineWidth: 2
            color: button.foreground
        }
        VmIcon {
            visible: !button.busy && !button.playIcon && button.icon > 0
            icon: button.icon
            size: 14
            color: button.foreground
        }
        WorkflowPlayGlyph {
            visible: !button.busy && button.playIcon
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            color: button.foreground
        }
        Text {
            objectName: button.objectName + "Text"
            text: button.text
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            color: button.foreground
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
