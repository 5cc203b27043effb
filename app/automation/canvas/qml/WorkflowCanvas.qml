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

    // The background: taps, pans or lassos, and the wheel anywhere over the canvas (cards pass the wheel on).
    MouseArea {
        id: background
        objectName: "workflowCanvasBackground"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        property point pressPoint
        property bool dragging: false

        onPressed: (mouse) => {
            pressPoint = Qt.point(mouse.x, mouse.y)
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
                canvas.controller.backgroundDragStart(pressPoint, mouse.modifiers)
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
            delegate: NodeCardStandIn {
                required property string nodeId
                required property string title
                required property string type
                required property string subtitle
                required property string duration
                required property string runStatus
                required property bool selected
                required property bool connectTarget
                required property real worldX
                required property real worldY
                required property real nodeWidth
                required property real nodeHeight
                x: worldX
                y: worldY
                width: nodeWidth
                height: nodeHeight
                objectName: "node-" + nodeId
                cardNodeId: nodeId
                cardTitle: title
                cardType: type
                cardRunStatus: runStatus
                cardSelected: selected
                cardConnectTarget: connectTarget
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

    // A plain card with the node card's signals, until the styled cards take its place.
    component NodeCardStandIn: Rectangle {
        id: card
        property string cardNodeId
        property string cardTitle
        property string cardType
        property string cardRunStatus
        property bool cardSelected
        property bool cardConnectTarget
        signal tapped(int modifiers)
        signal dragUpdated(real dx, real dy)
        signal dragEnded()
        signal inputPortTapped()
        signal outputPortTapped()
        signal outputDragStarted()
        signal outputDragUpdated(real dx, real dy)
        signal outputDragEnded()

        radius: 12
        color: "white"
        border.color: cardSelected ? "#6177FF" : "#E4E7EC"
        border.width: cardSelected ? 2 : 1

        Text {
            anchors.centerIn: parent
            text: card.cardTitle
            font.pixelSize: 13
            color: "#1D2939"
        }

        // Drags are measured in the canvas's (screen) units, so the card's own movement does not feed back.
        MouseArea {
            anchors.fill: parent
            property point last
            property bool moved: false
            onPressed: (mouse) => { last = mapToItem(canvas, mouse.x, mouse.y); moved = false }
            onPositionChanged: (mouse) => {
                const p = mapToItem(canvas, mouse.x, mouse.y)
                moved = true
                card.dragUpdated(p.x - last.x, p.y - last.y)
                last = p
            }
            onReleased: (mouse) => { if (moved) card.dragEnded(); else card.tapped(mouse.modifiers) }
        }

        Rectangle {
            visible: card.cardType.toLowerCase() !== "input"
            x: -6; y: (card.height - 12) / 2; width: 12; height: 12; radius: 6
            color: "white"
            border.color: card.cardConnectTarget ? "#6177FF" : "#98A2B3"
            border.width: 2
            MouseArea { anchors.fill: parent; onClicked: card.inputPortTapped() }
        }

        Rectangle {
            visible: card.cardType.toLowerCase() !== "output"
            x: card.width - 6; y: (card.height - 12) / 2; width: 12; height: 12; radius: 6
            color: "white"
            border.color: "#667085"
            border.width: 2
            MouseArea {
                anchors.fill: parent
                property point last
                property bool moved: false
                onPressed: (mouse) => { last = mapToItem(canvas, mouse.x, mouse.y); moved = false }
                onPositionChanged: (mouse) => {
                    const p = mapToItem(canvas, mouse.x, mouse.y)
                    if (!moved) card.outputDragStarted()
                    moved = true
                    card.outputDragUpdated(p.x - last.x, p.y - last.y)
                    last = p
                }
                onReleased: { if (moved) card.outputDragEnded(); else card.outputPortTapped() }
            }
        }
    }
}
