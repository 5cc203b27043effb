import QtQuick
import Dorvane

// A passage of a result card in the cards' markdown view, or as plain text where that view is not available.
Item {
    id: box

    property var services: null
    property string text: ""
    property color textColor: "#4E5969"
    property real baseSize: 12.5

    implicitHeight: rendered ? rendered.implicitHeight : plain.implicitHeight
    property Item rendered: null

    Component.onCompleted: {
        const component = Qt.createComponent("qrc:/Dorvane/cards/panels/qml/ResultCardMarkdown.qml")
        if (component.status !== Component.Ready)
            return
        rendered = component.createObject(box, { services: box.services, text: Qt.binding(() => box.text),
                                                 textColor: Qt.binding(() => box.textColor),
                                                 baseSize: Qt.binding(() => box.baseSize),
                                                 width: Qt.binding(() => box.width) })
    }

    Text {
        id: plain
        objectName: "cardPassageText"
        width: box.width
        visible: !box.rendered
        text: box.text
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: box.textColor
        font.pixelSize: box.baseSize
        lineHeight: 1.3
    }
}
