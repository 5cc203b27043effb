import QtQuick

// A system note: a small centred box, its text coloured by its type.
Item {
    id: view
    objectName: "systemMessage"
    property var entry
    implicitHeight: box.height + 8

    Rectangle {
        id: box
        y: 4
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(view.width, note.implicitWidth + 20)
        height: note.implicitHeight + 8
        radius: 6
        color: "#F9FAFB"
        border.color: "#EAECF0"
        Text {
            id: note
            objectName: "systemMessageText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, view.width - 20)
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            text: view.entry ? view.entry.noteText : ""
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: view.entry ? view.entry.noteColor : "#667085"
        }
    }
}
