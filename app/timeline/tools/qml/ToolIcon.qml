import QtQuick
import Dorvane

// A tool view's icon by the name its view gives, drawn from the application's icon font; a name the font does not
// draw shows a dot.
Item {
    id: toolIcon
    property string name: ""
    property real size: 16
    property color color: "#667085"

    readonly property var codes: ({
        "visibility": 59109, "pencil": 59063, "note-edit": 59063, "terminal": 59077, "globe": 59078,
        "globe-search": 59078, "code": 59075, "search": 59116, "list-search": 59116, "event-repeat": 59066,
        "tool": 59120, "forum": 59099, "play": 59076, "link": 59079, "check": 59089,
        "chevron-right": 59113, "chevron-down": 59112, "question": 59118, "arrow-down": 59119
    })
    readonly property int code: codes[name] !== undefined ? codes[name] : 0

    width: size
    height: size

    VmIcon {
        anchors.fill: parent
        visible: toolIcon.code > 0
        icon: toolIcon.code
        size: toolIcon.size
        color: toolIcon.color
    }
    Text {
        anchors.fill: parent
        visible: toolIcon.code === 0
        text: "•"
        font.pixelSize: toolIcon.size
        font.family: "DejaVu Sans"
        color: toolIcon.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
