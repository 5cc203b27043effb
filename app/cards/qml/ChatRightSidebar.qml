import QtQuick

// The right sidebar beside a conversation. Empty in this form; the result cards and side panels fill it.
Rectangle {
    objectName: "chatRightSidebar"
    implicitWidth: 360
    property var services: null
    color: "#FAFBFC"
    Rectangle { width: 1; height: parent.height; color: "#E8EAED" }
}
