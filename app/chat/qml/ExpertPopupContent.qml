import QtQuick
import Dorvane
import QtQuick.Controls

// The expert popup: the general mode, the recommended experts and the way to the expert store.
// experts: [{id, title, subtitle, name, avatarUrl}] (recommended, in order); selectedId: "" for the general mode.
ChatPopupCard {
    id: root
    objectName: "expertPopup"
    property var experts: []
    property string selectedId: ""
    property real maxHeight: 370
    signal chosen(string expertId)
    signal browseAll()

    width: 278
    height: Math.min(maxHeight, 170 + (experts.length > 0 ? 50 * Math.min(experts.length, 4) : 40))

    Column {
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 4
        ChatPopupRow {
            width: parent.width
            icon: 59102
            title: "通用模式"
            subtitle: "由 Dorvane Agent 直接回答"
            selected: root.selectedId.length === 0
            onChosen: root.chosen("")
        }
        Rectangle { width: parent.width; height: 1; color: "#E8EAED" }
        Text { text: "推荐专家"; font.family: "Noto Sans CJK SC"; font.pixelSize: 12; color: "#8F959E"; leftPadding: 8 }
        Text {
            objectName: "noExperts"
            visible: root.experts.length === 0
            height: 40
            verticalAlignment: Text.AlignVCenter
            leftPadding: 8
            text: "暂无推荐专家"
            font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "#A6ABB3"
        }
        ListView {
            visible: root.experts.length > 0
            width: parent.width
            height: Math.max(0, Math.min(root.height - 170, 200))
            clip: true
            model: root.experts
            spacing: 0
            delegate: ChatPopupRow {
                id: expertRow
                required property var modelData
                width: ListView.view.width
                height: 50
                leading: Component { ExpertAvatar { expert: expertRow.modelData; size: 40; backdrop: expertRow.color.a > 0 ? expertRow.color : "white" } }
                title: modelData.title
                subtitle: modelData.subtitle || ""
                selected: modelData.id === root.selectedId
                onChosen: root.chosen(modelData.id)
            }
        }
        Rectangle { width: parent.width; height: 1; color: "#E8EAED" }
        ChatPopupRow { width: parent.width; title: "浏览全部专家"; chevron: true; onChosen: root.browseAll() }
    }
}
