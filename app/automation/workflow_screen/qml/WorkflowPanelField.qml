import QtQuick
import QtQuick.Controls.Basic

// A one-line field of the node properties panel: shows `storedText`, again at every new `revision` (the panel's
// node or its stored values changed, even to equal texts), dropping what was typed; hands its text to `committed`
// only when the user presses Enter.
TextField {
    id: field
    property string storedText: ""
    property int revision: 0
    signal committed(string text)

    Component.onCompleted: text = storedText
    onStoredTextChanged: text = storedText
    onRevisionChanged: text = storedText
    font.family: "Noto Sans CJK SC"
    font.pixelSize: 13
    color: "#1F2329"
    placeholderTextColor: "#A9AEB8"
    selectByMouse: true
    leftPadding: 10
    rightPadding: 10
    implicitHeight: 34
    background: Rectangle {
        radius: 6
        color: "white"
        border.width: 1
        border.color: field.activeFocus ? "#3A5BD9" : "#C9CDD4"
    }
    onAccepted: field.committed(field.text)
}
