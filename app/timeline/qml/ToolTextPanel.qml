import QtQuick
import QtQuick.Controls

// A call's text in a light box, monospace 12 px, at most budget × 17.4 + 20 high (72 to 320); longer text
// scrolls inside. The plain view's panel until the tool views draw their own.
Rectangle {
    id: panel
    objectName: "toolTextPanel"
    property string text
    property int lineBudget: 4
    readonly property real maxHeight: Math.max(72, Math.min(320, lineBudget * 17.4 + 20))

    visible: text.length > 0
    height: visible ? Math.min(maxHeight, body.implicitHeight + 20) : 0
    radius: 6
    color: "#F8F9FB"
    border.color: "#EAECF0"

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: 10
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        TextEdit {
            id: body
            width: flick.width - 8
            readOnly: true
            selectByMouse: false
            activeFocusOnPress: false
            wrapMode: TextEdit.WrapAnywhere
            text: panel.text
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 12
            color: "#344054"
        }
    }
}
