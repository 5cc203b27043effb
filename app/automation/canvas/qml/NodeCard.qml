import QtQuick
import Dorvane

// One node of the workflow graph on the canvas: a box of its type's size showing the title, type, subtitle,
// duration and run status, with an input port on the left side and an output port on the right. The card
// decides nothing: it reports taps and drags (movements in screen pixels, see
// automation/canvas/node_card_style.h) and keeps only whether the pointer is over it.
//
//   NodeCard { nodeId: "n1"; title: "摘要"; type: "llm"; runStatus: "running"; onTapped: m => … }
Item {
    id: card
    property string nodeId: ""
    property string title: ""
    property string type: ""
    property string subtitle: ""
    property string duration: ""
    property string runStatus: ""
    property bool selected: false
    property bool connectTarget: false
    readonly property bool hovered: cardArea.containsMouse
    readonly property var look: NodeCardStyle.card(type, runStatus, selected, hovered)

    signal tapped(int modifiers)
    signal dragUpdated(real dx, real dy)
    signal dragEnded()
    signal inputPortTapped()
    signal outputPortTapped()
    signal outputDragStarted()
    signal outputDragUpdated(real dx, real dy)
    signal outputDragEnded()

    objectName: "nodeCard-" + nodeId
    width: look.width
    height: look.height
    Behavior on width { NumberAnimation { duration: NodeCardStyle.cardAnimationMs } }
    Behavior on height { NumberAnimation { duration: NodeCardStyle.cardAnimationMs } }

    LayeredShadow {
        layers: card.look.shadowLayers
        radius: box.radius
        offsetY: card.look.shadowOffsetY
    }

    Rectangle {
        id: box
        objectName: "nodeCardBox"
        anchors.fill: parent
        radius: Math.min(card.look.radius, width / 2, height / 2)
        color: card.look.fill
        border.color: card.look.borderColor
        border.width: card.look.borderWidth
        Behavior on color { ColorAnimation { duration: NodeCardStyle.cardAnimationMs } }
        Behavior on border.color { ColorAnimation { duration: NodeCardStyle.cardAnimationMs } }
        Behavior on border.width { NumberAnimation { duration: NodeCardStyle.cardAnimationMs } }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: card.look.terminal ? terminalContent : regularContent
    }

    Component {
        id: regularContent
        Item {
            Item {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.topMargin: 10
                anchors.rightMargin: 12
                anchors.bottomMargin: 10

                Row {
                    id: titleRow
                    width: parent.width
                    height: 22
                    spacing: 7
                    Rectangle {
                        width: 22
                        height: 22
                        radius: 6
                        color: card.look.chipFill
                        NodeGlyph {
                            objectName: "nodeTypeGlyph"
                            anchors.centerIn: parent
                            size: 13
                            path: card.look.glyph
                            filled: card.look.glyphFilled
                            strokeWidth: card.look.glyphStroke
                            color: card.look.accent
                        }
                    }
                    Text {
                        objectName: "nodeTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        width: titleRow.width - 22 - titleRow.spacing
                               - (durationText.visible ? durationText.width + titleRow.spacing : 0)
                        text: card.title
                        color: "#1D2939"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                    }
                    Text {
                        id: durationText
                        objectName: "nodeDuration"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: NodeCardStyle.showsText(card.duration)
                        text: card.duration
                        color: "#12B76A"
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        textFormat: Text.PlainText
                    }
                }

                Rectangle {
                    objectName: "nodeSubtitlePill"
                    anchors.top: titleRow.bottom
                    anchors.topMargin: 6
                    visible: NodeCardStyle.showsText(card.subtitle)
                    width: Math.min(subtitleText.implicitWidth + 16, parent.width)
                    height: subtitleText.implicitHeight + 4
                    radius: 6
                    color: "#F2F4F7"
                    Text {
                        id: subtitleText
                        objectName: "nodeSubtitle"
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 16
                        text: card.subtitle
                        color: "#344054"
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        textFormat: Text.PlainText
                    }
                }

                Text {
                    objectName: "nodeTypeLabel"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    text: card.look.typeLabel
                    color: card.look.typeLabelColor
                    font.pixelSize: 11
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
            }
        }
    }

    Component {
        id: terminalContent
        Item {
            TerminalFill {
                anchors.fill: parent
                radius: box.radius
                startColor: card.look.terminalGradientStart
                endColor: card.look.terminalGradientEnd
            }
            Row {
                id: terminalRow
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 24)
                spacing: 6
                NodeGlyph {
                    objectName: "nodeTypeGlyph"
                    anchors.verticalCenter: parent.verticalCenter
                    size: 15
                    path: card.look.glyph
                    filled: card.look.glyphFilled
                    strokeWidth: card.look.glyphStroke
                    color: card.look.accent
                }
                Text {
                    objectName: "nodeTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, terminalRow.width - 15 - terminalRow.spacing)
                    text: card.title
                    color: card.look.accent
                    font.pixelSize: 13
                    font.bold: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
            }
        }
    }

    // The whole box takes the pointer, its transparent parts included; the dots and the badge lie above it.
    MouseArea {
        id: cardArea
        property point last
        property point pressedAt
        property bool dragging: false

        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true

        onPressed: mouse => {
            pressedAt = mapToItem(null, mouse.x, mouse.y);
            last = pressedAt;
            dragging = false;
        }
        onPositionChanged: mouse => {
            if (!pressed) return;
            const p = mapToItem(null, mouse.x, mouse.y);
            if (!dragging) {
                if (Math.hypot(p.x - pressedAt.x, p.y - pressedAt.y) < NodeCardStyle.dragThreshold) return;
                dragging = true;
            }
            card.dragUpdated(p.x - last.x, p.y - last.y);
            last = p;
        }
        onReleased: mouse => {
            if (dragging) {
                dragging = false;
                card.dragEnded();
            } else {
                card.tapped(mouse.modifiers);
            }
        }
        onCanceled: {
            if (dragging) {
                dragging = false;
                card.dragEnded();
            }
        }
    }

    StatusBadge {
        objectName: "nodeStatusBadge"
        status: card.runStatus
        x: card.width - NodeCardStyle.badgeInset - width
        y: -NodeCardStyle.badgeRaise
    }

    PortDot {
        objectName: "nodeInputPort"
        visible: card.look.hasInputPort
        enabled: visible
        x: -NodeCardStyle.portOutset
        y: card.look.portTop
        portColor: NodeCardStyle.inputPortColor(card.connectTarget)
        onTapped: card.inputPortTapped()
    }

    PortDot {
        objectName: "nodeOutputPort"
        visible: card.look.hasOutputPort
        enabled: visible
        x: card.width + NodeCardStyle.portOutset - 12
        y: card.look.portTop
        portColor: card.look.outputPortColor
        draggable: true
        onTapped: card.outputPortTapped()
        onDragStarted: card.outputDragStarted()
        onDragUpdated: (dx, dy) => card.outputDragUpdated(dx, dy)
        onDragEnded: card.outputDragEnded()
    }
}
