import QtQuick
import Dorvane

// The workflow editor's drawing surface: the background and the fixed dot grid, then one world layer under the
// viewport's transform (the edge layer, the edges' hit squares and the node cards in node order), then the lasso
// in screen units. Every pointer and key input goes to `controller`, which holds the rules.
Item {
    id: canvas
    objectName: "workflowCanvas"
    property WorkflowCanvasController controller: null
    readonly property bool ready: controller !== null

    clip: true
    focus: true

    Component.onCompleted: canvas.forceActiveFocus()

    Connections {
        target: canvas.controller
        function onFocusRequested() { canvas.forceActiveFocus() }
    }

    Keys.onPressed: (event) => {
        event.accepted = canvas.ready && canvas.controller.key(event.key, event.isAutoRepeat)
    }

    Rectangle {
        anchors.fill: parent
        color: WorkflowCanvasStyle.background
        radius: WorkflowCanvasStyle.cornerRadius
    }

    WorkflowGridItem {
        objectName: "workflowCanvasGrid"
        anchors.fill: parent
    }

    // The background: taps, pans or lassos, and the wheel where the catcher below leaves it to ordinary delivery.
    MouseArea {
        id: background
        objectName: "workflowCanvasBackground"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        property point pressPoint
        property int pressModifiers: 0
        property bool dragging: false

        onPressed: (mouse) => {
            pressPoint = Qt.point(mouse.x, mouse.y)
            pressModifiers = mouse.modifiers
            dragging = false
        }
        onPositionChanged: (mouse) => {
            if (!canvas.ready) return
            if (!dragging) {
                const dx = mouse.x - pressPoint.x
                const dy = mouse.y - pressPoint.y
                if (Math.abs(dx) < Qt.styleHints.startDragDistance && Math.abs(dy) < Qt.styleHints.startDragDistance)
                    return
                dragging = true
                canvas.controller.backgroundDragStart(pressPoint, pressModifiers | mouse.modifiers)
            }
            canvas.controller.backgroundDragUpdate(Qt.point(mouse.x, mouse.y))
        }
        onReleased: {
            if (!canvas.ready) return
            if (dragging) canvas.controller.backgroundDragEnd()
            else canvas.controller.backgroundTap()
            dragging = false
        }
        onCanceled: {
            if (canvas.ready && dragging) canvas.controller.backgroundDragEnd()
            dragging = false
        }
        onWheel: (wheel) => {
            if (canvas.ready) canvas.controller.wheel(Qt.point(wheel.x, wheel.y), wheel.angleDelta.y)
        }
    }

    Item {
        id: world
        objectName: "workflowCanvasWorld"
        transform: [
            Scale { xScale: canvas.ready ? canvas.controller.scale : 1; yScale: xScale },
            Translate { x: canvas.ready ? canvas.controller.offsetX : 0; y: canvas.ready ? canvas.controller.offsetY : 0 }
        ]

        WorkflowEdgeItem {
            objectName: "workflowEdgeLayer"
            controller: canvas.controller
        }

        Repeater {
            model: canvas.ready ? canvas.controller.edgeTargets : null
            delegate: MouseArea {
                required property string edgeId
                required property real targetX
                required property real targetY
                required property real targetSize
                x: targetX
                y: targetY
                width: targetSize
                height: targetSize
                objectName: "edge-hit-" + edgeId
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onEntered: canvas.controller.edgeHover(edgeId, true)
                onExited: canvas.controller.edgeHover(edgeId, false)
                onClicked: canvas.controller.edgeTap(edgeId)
            }
        }

        Repeater {
            model: canvas.ready ? canvas.controller.nodes : null
            // Each card keeps its node across list changes (the rows are keyed by node id).
            delegate: NodeCard {
                required property var model
                x: model.worldX
                y: model.worldY
                nodeId: model.nodeId
                title: model.title
                type: model.type
                subtitle: model.subtitle
                duration: model.duration
                runStatus: model.runStatus
                selected: model.selected
                connectTarget: model.connectTarget
                onTapped: (modifiers) => canvas.controller.nodeTap(nodeId, modifiers)
                onDragUpdated: (dx, dy) => canvas.controller.nodeDragUpdate(nodeId, dx, dy)
                onDragEnded: canvas.controller.nodeDragEnd(nodeId)
                onInputPortTapped: canvas.controller.inputPortTap(nodeId)
                onOutputPortTapped: canvas.controller.outputPortTap(nodeId)
                onOutputDragStarted: canvas.controller.outputPortDragStart(nodeId)
                onOutputDragUpdated: (dx, dy) => canvas.controller.outputPortDragUpdate(nodeId, dx, dy)
                onOutputDragEnded: canvas.controller.outputPortDragEnd(nodeId)
            }
        }
    }

    // Every wheel event over the canvas, cards included, is one zoom step.
    WorkflowWheelCatcher {
        anchors.fill: parent
        controller: canvas.controller
    }

    Rectangle {
        objectName: "workflowCanvasLasso"
        visible: canvas.ready && canvas.controller.hasLasso
        x: canvas.ready ? canvas.controller.lassoRect.x : 0
        y: canvas.ready ? canvas.controller.lassoRect.y : 0
        width: canvas.ready ? canvas.controller.lassoRect.width : 0
        height: canvas.ready ? canvas.controller.lassoRect.height : 0
        color: WorkflowCanvasStyle.lassoFill
        border.color: WorkflowCanvasStyle.lassoStroke
        border.width: WorkflowCanvasStyle.lassoStrokeWidth
    }
}
