import QtQuick
import Dorvane

// A row of a configuration popup: selected rows are tinted with a check mark, hovered rows grey.
Rectangle {
    id: root
    property bool selected: false
    property int icon: 0
    property Component leading: null  // drawn instead of the icon (an avatar)
    property string title: ""
    property string subtitle: ""
    property var titleRuns: null  // [{text, matched}] to highlight a query
    property bool chevron: false
    signal chosen()

    height: subtitle.length > 0 ? 50 : 32
    radius: 8
    color: selected ? "#F0F2FF" : (area.containsMouse ? "#F5F6F7" : "transparent")

    Row {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Loader { active: root.leading !== null; visible: active; sourceComponent: root.leading; anchors.verticalCenter: parent.verticalCenter }
        VmIcon { visible: root.icon > 0 && root.leading === null; icon: root.icon; size: 14; color: "#646A73"; anchors.verticalCenter: parent.verticalCenter }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "popupRowTitle"
                width: Math.min(implicitWidth, root.width - 60)
                elide: Text.ElideRight
                textFormat: root.titleRuns ? Text.StyledText : Text.PlainText
                text: {
                    if (!root.titleRuns) return root.title
                    let out = ""
                    for (const run of root.titleRuns) {
                        const escaped = run.text.replace(/&/g, "&amp;").replace(/</g, "&lt;")
                        out += run.matched ? "<font color=\"#3F59FF\">" + escaped + "</font>" : escaped
                    }
                    return out
                }
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                color: "#1F2329"
            }
            Text {
                visible: root.subtitle.length > 0
                text: root.subtitle
                width: Math.min(implicitWidth, root.width - 60)
                elide: Text.ElideRight
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 11
                color: "#8F959E"
            }
        }
    }
    VmIcon {
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        visible: root.selected || root.chevron
        icon: root.selected ? 59089 : 59113
        size: 14
        color: root.selected ? "#3F59FF" : "#A6ABB3"
    }
    MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: root.chosen() }
}
