import QtQuick
import QtQuick.Controls
import Dorvane

// The working-folder popup: a search over the cases, the default workspace and the local folder panel.
// cases: [{id, name, runs?}] (already filtered by the query; runs: the name cut and split by the query); selectedCaseId: "" without a case.
ChatPopupCard {
    id: root
    objectName: "folderPopup"
    property var cases: []
    property string selectedCaseId: ""
    property bool defaultSelected: false
    property real maxHeight: 329
    property alias query: search.text
    signal queryEdited(string text)
    signal caseChosen(string caseId)
    signal defaultChosen()
    signal pickLocal()

    width: 262
    height: Math.min(maxHeight, 137 + (cases.length > 0 ? 32 * Math.min(cases.length, 6) : 40))

    Column {
        x: 8
        y: 8
        width: parent.width - 16
        spacing: 4
        Rectangle {
            width: parent.width
            height: 32
            radius: 8
            color: "#F2F3F5"
            VmIcon { x: 8; anchors.verticalCenter: parent.verticalCenter; icon: 59116; size: 13; color: "#8F959E" }
            TextField {
                id: search
                objectName: "folderSearchField"
                x: 26
                width: parent.width - 26 - (clear.visible ? 24 : 4)
                height: parent.height
                placeholderText: "搜索工作空间"
                font.family: "Noto Sans CJK SC"
                font.pixelSize: 13
                background: null
                onTextEdited: root.queryEdited(text)
                // The field takes the keyboard when the popup opens (each opening makes a new popup).
                Component.onCompleted: forceActiveFocus()
            }
            ToolButtonIcon {
                id: clear
                visible: search.text.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 22; height: 22; icon: 59105; iconSize: 10
                onClicked: { search.text = ""; root.queryEdited("") }
            }
        }
        Text {
            objectName: "noCases"
            visible: root.cases.length === 0
            height: 40
            verticalAlignment: Text.AlignVCenter
            leftPadding: 8
            text: "暂无案件任务"
            font.family: "Noto Sans CJK SC"; font.pixelSize: 13; color: "#A6ABB3"
        }
        ListView {
            visible: root.cases.length > 0
            width: parent.width
            height: Math.max(0, Math.min(root.height - 137, 192))
            clip: true
            model: root.cases
            delegate: ChatPopupRow {
                objectName: "caseRow"
                required property var modelData
                width: ListView.view.width
                icon: 59062
                titleRuns: modelData.runs !== undefined ? modelData.runs : ChatConfigText.highlightedName(modelData.name, search.text)
                selected: modelData.id === root.selectedCaseId
                onChosen: root.caseChosen(modelData.id)
            }
        }
        Rectangle { width: parent.width; height: 1; color: "#E8EAED" }
        ChatPopupRow { width: parent.width; icon: 59062; title: "使用默认工作空间"; selected: root.defaultSelected; onChosen: root.defaultChosen() }
        ChatPopupRow { width: parent.width; icon: 59062; title: "打开本地文件夹"; onChosen: root.pickLocal() }
    }
}
