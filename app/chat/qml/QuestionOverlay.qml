import QtQuick
import Dorvane
import QtQuick.Controls

// The agent's questions in place of the composer, one page at a time. `state` is a QuestionOverlayState.
Item {
    id: root
    objectName: "questionOverlay"
    property var state: null
    property real maxWidth: 820
    property real sidePadding: 24
    property real bottomPadding: 16
    readonly property int count: state ? state.questionCount : 0

    visible: count > 0
    implicitHeight: cardLoader.item ? cardLoader.item.height + bottomPadding : 0

    // Built only while questions wait (its answers live in `state`): a kept conversation carries none of it.
    Loader {
        id: cardLoader
        active: root.count > 0
        sourceComponent: cardComponent
    }

    Component {
        id: cardComponent
        Rectangle {
            id: card
            width: Math.min(root.maxWidth, root.width - 2 * root.sidePadding)
            x: (root.width - width) / 2
            height: column.implicitHeight + 24
            radius: 12
            color: "white"
            border.color: "#E8EAED"

            Column {
                id: column
                x: 16
                y: 12
                width: parent.width - 32
                spacing: 10

                Item {
                    width: parent.width
                    height: 24
                    Text {
                        objectName: "questionTitle"
                        anchors.left: parent.left
                        anchors.right: nav.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.state ? root.state.title : ""
                        elide: Text.ElideRight
                        font.family: "Noto Sans CJK SC"
                        font.pixelSize: 14
                        font.bold: true
                        color: "#1F2329"
                    }
                    Row {
                        id: nav
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        ToolButtonIcon {
                            objectName: "questionPrevious"
                            icon: 59113; iconRotation: 180; tip: "上一题"
                            enabled: root.state && root.state.pageIndex > 0
                            onClicked: root.state.goTo(root.state.pageIndex - 1)
                        }
                        Text {
                            objectName: "questionPosition"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.state ? (root.state.pageIndex + 1) + "/" + root.count : ""
                            font.family: "Noto Sans CJK SC"; font.pixelSize: 12; color: "#646A73"
                        }
                        ToolButtonIcon {
                            objectName: "questionNext"
                            icon: 59113; tip: "下一题"
                            enabled: root.state && !root.state.isLastPage
                            onClicked: root.state.goTo(root.state.pageIndex + 1)
                        }
                    }
                }
                Rectangle { width: parent.width; height: 1; color: "#E8EAED" }

                Text {
                    objectName: "questionHint"
                    visible: text.length > 0
                    text: root.state ? root.state.hint : ""
                    font.family: "Noto Sans CJK SC"; font.pixelSize: 12; color: "#8F959E"
                }
                Repeater {
                    model: root.state ? root.state.options : []
                    delegate: Rectangle {
                        objectName: "questionOption"
                        required property int index
                        required property string modelData
                        readonly property bool selected: root.state && root.state.pageIndex >= 0 && root.state.isSelected(index)
                        width: column.width
                        height: 36
                        radius: 8
                        color: selected ? "#F0F2FF" : (optionArea.containsMouse ? "#F5F6F7" : "white")
                        border.color: selected ? "#3F59FF" : "#E8EAED"
                        Row {
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Rectangle {
                                width: 14; height: 14
                                radius: root.state && root.state.multiSelect ? 3 : 7
                                border.color: parent.parent.selected ? "#3F59FF" : "#A6ABB3"
                                color: parent.parent.selected ? "#3F59FF" : "white"
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                text: modelData
                                font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "#1F2329"
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        MouseArea { id: optionArea; anchors.fill: parent; hoverEnabled: true; onClicked: root.state.toggleOption(index) }
                    }
                }
                Rectangle {
                    objectName: "otherAnswerTile"
                    visible: root.state && root.state.options.length > 0 && !root.state.freeTextOpen
                    width: parent.width
                    height: 36
                    radius: 8
                    color: "white"
                    border.color: "#E8EAED"
                    Row {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        VmIcon { icon: 59063; size: 14; color: "#646A73" }
                        Text { text: "其他补充…"; font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "#646A73" }
                    }
                    VmIcon { anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; icon: 59113; size: 14; color: "#A6ABB3" }
                    MouseArea { anchors.fill: parent; onClicked: root.state.openFreeText() }
                }
                Rectangle {
                    objectName: "freeTextField"
                    visible: root.state && (root.state.options.length === 0 || root.state.freeTextOpen)
                    width: parent.width
                    height: Math.min(Math.max(answer.implicitHeight, 36), 96)
                    radius: 8
                    border.color: answer.activeFocus ? "#3F59FF" : "#DEE0E3"
                    TextArea {
                        id: answer
                        objectName: "freeTextInput"
                        anchors.fill: parent
                        anchors.rightMargin: closeFree.visible ? 28 : 0
                        placeholderText: root.state ? root.state.placeholder : "请输入答案"
                        text: root.state ? root.state.freeText : ""
                        wrapMode: TextEdit.Wrap
                        font.family: "Noto Sans CJK SC"; font.pixelSize: 13
                        background: null
                        onTextChanged: if (root.state && text !== root.state.freeText) root.state.setFreeText(text)
                        Keys.onReturnPressed: function(event) { event.accepted = true; answer.focus = false }
                        // A question without options shows only this field, which has the focus from the start.
                        Component.onCompleted: if (root.state && root.state.options.length === 0) forceActiveFocus()
                        Connections {
                            target: root.state
                            function onFreeTextFocusRequested(focused) {
                                if (focused) answer.forceActiveFocus()
                                else answer.focus = false
                            }
                        }
                    }
                    ToolButtonIcon {
                        id: closeFree
                        visible: root.state && root.state.options.length > 0
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        icon: 59105; tip: "取消自定义答案"; iconSize: 10
                        onClicked: root.state.closeFreeText()
                    }
                }

                Rectangle { width: parent.width; height: 1; color: "#E8EAED" }
                Item {
                    width: parent.width
                    height: 32
                    Text {
                        objectName: "questionAnswered"
                        anchors.verticalCenter: parent.verticalCenter
                        text: "已完成 " + (root.state ? root.state.answeredCount : 0) + "/" + root.count
                        font.family: "Noto Sans CJK SC"; font.pixelSize: 12; color: "#646A73"
                    }
                    Row {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Rectangle {
                            objectName: "questionSkip"
                            width: 64; height: 30; radius: 6
                            color: "#F2F3F5"
                            opacity: root.state && !root.state.submitting ? 1 : 0.4
                            Text { anchors.centerIn: parent; text: "跳过"; font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "#1F2329" }
                            MouseArea { anchors.fill: parent; enabled: root.state && !root.state.submitting; onClicked: root.state.skip() }
                        }
                        Rectangle {
                            objectName: "questionPrimary"
                            readonly property bool last: root.state ? root.state.isLastPage : false
                            readonly property bool active: root.state ? !root.state.submitting && root.state.currentAnswered : false
                            width: 72; height: 30; radius: 6
                            color: "#3F59FF"
                            opacity: active ? 1 : 0.4
                            Text {
                                objectName: "questionPrimaryText"
                                anchors.centerIn: parent
                                text: parent.last ? (root.state && root.state.submitting ? "提交中" : "完成") : "下一题"
                                font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "white"
                            }
                            MouseArea {
                                anchors.fill: parent
                                enabled: parent.active
                                onClicked: parent.last ? root.state.finish() : root.state.goTo(root.state.pageIndex + 1)
                            }
                        }
                    }
                }
            }
        }
    }
}
