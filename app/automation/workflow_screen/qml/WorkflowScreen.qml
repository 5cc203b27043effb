import QtQuick
import QtQuick.Layouts
import Dorvane

// The workflow editor page: the toolbar, then the canvas taking all free width beside the node properties panel.
// Everything it shows comes from `controller` (and the canvas from its own controller); input goes to them.
Rectangle {
    id: screen
    objectName: "workflowScreen"
    property WorkflowScreenController controller: null

    color: "#F7F8FA"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        visible: screen.controller !== null

        WorkflowToolbar {
            controller: screen.controller
            Layout.fillWidth: true
            Layout.preferredHeight: 52
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12
            // The canvas inside a hairline frame, as the panel beside it. The main screen keeps this page while
            // other destinations show: hidden, the canvas must not hold the keyboard (its keys delete nodes).
            Rectangle {
                objectName: "workflowCanvasFrame"
                enabled: screen.visible
                Layout.fillWidth: true
                Layout.fillHeight: true
                radius: 8
                color: "transparent"
                border.color: "#E5E6EB"
                border.width: 1
                WorkflowCanvas {
                    anchors.fill: parent
                    anchors.margins: 1
                    controller: screen.controller ? screen.controller.canvas : null
                }
            }
            NodePropertiesPanel {
                controller: screen.controller
                Layout.preferredWidth: 300
                Layout.fillHeight: true
            }
        }
    }
}
