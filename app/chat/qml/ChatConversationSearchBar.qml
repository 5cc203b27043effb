import QtQuick
import Dorvane
import QtQuick.Controls

// The in-conversation search field: the query, the counter ("1/3", "0/0"), previous, next and close.
Rectangle {
    id: root
    objectName: "chatSearchBar"
    property string counterText: "0/0"
    property bool hasMatches: false
    property alias query: field.text
    // The search: the field takes the focus and selects its text, or empties itself, when it asks.
    property var search: null
    signal queryEdited(string text)
    signal previousRequested()
    signal nextRequested()
    signal closeRequested()

    function focusAndSelect() { field.forceActiveFocus(); field.selectAll() }

    Connections {
        target: root.search
        function onSelectAllRequested() { root.focusAndSelect() }
        function onFieldCleared() { field.clear() }
    }

    width: 300
    height: 32
    radius: 8
    color: "#F2F3F5"

    Row {
        anchors.fill: parent
        anchors.leftMargin: 8
        spacing: 4
        VmIcon { icon: 59116; size: 14; color: "#8F959E"; anchors.verticalCenter: parent.verticalCenter }
        TextField {
            id: field
            objectName: "chatSearchField"
            width: root.width - 8 - 14 - 44 - 3 * 26 - 5 * 4
            height: parent.height
            placeholderText: "对话内搜索"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            background: null
            verticalAlignment: TextInput.AlignVCenter
            // Enter, Shift+Enter and Escape go on to the chat screen, which moves between matches or closes.
            onTextEdited: root.queryEdited(text)
        }
        Text {
            objectName: "chatSearchCounter"
            width: 44
            height: parent.height
            text: root.counterText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 12
            color: "#646A73"
        }
        Repeater {
            model: [
                { icon: 59112, turn: 180, tip: "上一个", which: 0 },
                { icon: 59112, turn: 0, tip: "下一个", which: 1 },
                { icon: 59105, turn: 0, tip: "关闭", which: 2 }
            ]
            delegate: Item {
                required property var modelData
                readonly property bool active: modelData.which === 2 || root.hasMatches
                width: 26
                height: 30
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                opacity: active ? 1 : 0.35
                VmIcon { anchors.centerIn: parent; icon: modelData.icon; rotation: modelData.turn; size: 12; color: "#646A73" }
                ToolTip.text: modelData.tip
                ToolTip.visible: tipArea.containsMouse
                MouseArea {
                    id: tipArea
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: parent.active
                    onClicked: modelData.which === 0 ? root.previousRequested()
                             : modelData.which === 1 ? root.nextRequested() : root.closeRequested()
                }
            }
        }
    }
}
