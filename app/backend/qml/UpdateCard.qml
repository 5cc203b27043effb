import QtQuick

// The card frame of the update check overlay and the update reminder: white, rounded, with a soft shadow, and
// the entrance both play (sliding up from 30 % of its height below while fading in, 300 ms, easing out).
// `entered()` fires when the entrance has played forwards, `exited()` when it has played backwards.
Rectangle {
    id: card
    signal entered()
    signal exited()

    property real progress: 0
    property bool leaving: false

    function leave() {
        if (leaving) return
        leaving = true
        entrance.stop()
        exit.from = progress
        exit.start()
    }

    width: 340
    radius: 12
    color: "#FFFFFF"
    border.color: "#E9ECF2"
    opacity: progress
    transform: Translate { y: (1 - card.progress) * card.height * 0.3 }

    // A soft shadow, a little below the card.
    Repeater {
        model: [{ "spread": 1, "drop": 1, "alpha": "#141F2329" },
                { "spread": 3, "drop": 3, "alpha": "#0C1F2329" },
                { "spread": 6, "drop": 5, "alpha": "#061F2329" }]
        delegate: Rectangle {
            required property var modelData
            z: -1
            x: -modelData.spread
            y: -modelData.spread + modelData.drop
            width: card.width + 2 * modelData.spread
            height: card.height + 2 * modelData.spread
            radius: card.radius + modelData.spread
            color: modelData.alpha
        }
    }

    NumberAnimation on progress {
        id: entrance
        from: 0
        to: 1
        duration: 300
        easing.type: Easing.OutCubic
        onFinished: if (!card.leaving) card.entered()
    }
    NumberAnimation {
        id: exit
        target: card
        property: "progress"
        to: 0
        duration: 300
        easing.type: Easing.OutCubic
        onFinished: card.exited()
    }
}
