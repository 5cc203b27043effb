import QtQuick
import QtQuick.Layouts
import Dorvane

// The workflow page's toolbar: the title, the node and edge counters, and save, load and run. Save and load stay
// available during a run, and run during a save or a load.
Rectangle {
    id: toolbar
    objectName: "workflowToolbar"
    property WorkflowScreenController controller: null

    implicitHeight: 52
    radius: 8
    color: "white"
    border.color: "#E5E6EB"
    border.width: 1

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 12
        Text {
            objectName: "workflowTitle"
            text: "工作流编辑器"
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 16
            font.bold: true
            color: "#1F2329"
        }
        Text {
            objectName: "workflowCounters"
            text: toolbar.controller ? toolbar.controller.countersText : ""
            font.family: "Noto Sans CJK SC"
            font.pixelSize: 13
            color: "#86909C"
        }
        Item { Layout.fillWidth: true }
        WorkflowToolbarButton {
            objectName: "workflowSaveButton"
            text: "保存"
            icon: 59111
            busy: toolbar.controller !== null && toolbar.controller.isSaving
            onClicked: toolbar.controller.save()
        }
        WorkflowToolbarButton {
            objectName: "workflowLoadButton"
            text: "加载"
            icon: 59062
            busy: toolbar.controller !== null && toolbar.controller.isLoading
            onClicked: toolbar.controller.load()
        }
        WorkflowToolbarButton {
            objectName: "workflowRunButton"
            readonly property bool running: toolbar.controller !== null && toolbar.controller.isRunning
            text: running ? "运行中" : "运行"
            // As wide running as not, so that save and load do not shift.
            Layout.minimumWidth: 90
            playIcon: true
            filled: true
            busy: running
            onClicked: toolbar.controller.run()
        }
    }
}
