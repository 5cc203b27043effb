import QtQuick
import QtQuick.Window

Window {
    id: root
    objectName: "rootWindow"
    width: 1440
    height: 800
    visible: true
    title: "Dorvane"
    color: "#ffffff"
}
