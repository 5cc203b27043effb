import QtQuick
import Dorvane

// The suggested questions under the new conversation's composer. `source`: a DraftSuggestions object.
Item {
    id: root
    objectName: "draftSuggestionChips"
    property var source: null
    readonly property var questions: source ? source.questions : []
    readonly property bool loading: source ? source.loading : false
    readonly property bool refreshing: source ? source.refreshing : false
    signal chosen(string question)

    readonly property var markerColors: ["#3F59FF", "#00B578", "#FF8F1F", "#B35CFF"]

    implicitHeight: loading ? 72 : (questions.length === 0 ? 0 : content.implicitHeight)
    visible: loading || questions.length > 0

    BusyIndicatorDot { objectName: "draftSuggestionsLoading"; anchors.centerIn: parent; visible: root.loading }

    Column {
        id: content
        width: parent.width
        spacing: 12
        visible: !root.loading && root.questions.length > 0

        Item {
            width: parent.width
            height: 20
            Text {
                text: "可以试试这样问~"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                color: "#646A73"
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                objectName: "suggestionRefresh"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: refreshRow.implicitWidth
                height: refreshRow.implicitHeight
                Row {
                    id: refreshRow
                    spacing: 4
                    VmIcon { icon: 59101; size: 14; color: "#646A73" }
                    Text { text: "换一换"; font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "#646A73" }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (root.source && !root.refreshing) root.source.refresh()
                }
            }
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: root.questions
                delegate: Rectangle {
                    objectName: "suggestionChip"
                    required property int index
                    required property string modelData
                    width: Math.min(chipRow.implicitWidth + 24, root.width)
                    height: 32
                    radius: 8
                    color: hover.containsMouse ? "#EFF0F1" : "#F5F6F7"
                    Row {
                        id: chipRow
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        spacing: 8
                        Rectangle {
                            width: 6; height: 6; radius: 1
                            color: root.markerColors[index % 4]
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            text: modelData
                            font.family: "Noto Sans CJK SC"
                            font.pixelSize: 13
                            color: "#1F2329"
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, root.width - 38)
                        }
                    }
                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.chosen(modelData)
                    }
                }
            }
        }
    }
}
