import QtQuick
import Dorvane

// An expert's avatar: a `size` square with corners of size / 4.4 holding the expert's picture (scaled to cover
// and cropped), or, without one or when it cannot be loaded, the letter badge: the expert's colour pair as a
// diagonal gradient with the letter in white. Nothing is drawn while the picture loads. `expert`: {id, name,
// avatarUrl}; `backdrop`: the colour behind the avatar (the picture's corners are painted in it).
//
//   ExpertAvatar { expert: modelData; size: 44 }
Item {
    id: avatar
    property var expert: null
    property real size: 40
    property color backdrop: "white"

    readonly property string expertId: expert && expert.id !== undefined ? String(expert.id) : ""
    readonly property string name: expert && expert.name !== undefined ? String(expert.name) : ""
    readonly property string url: expert && expert.avatarUrl ? String(expert.avatarUrl).trim() : ""
    readonly property real radius: size / 4.4
    readonly property var colors: ExpertBadges.colors(expertId, name)
    readonly property bool showsBadge: url === "" || picture.status === Image.Error

    width: size
    height: size

    Canvas {
        id: badge
        objectName: "avatarBadge"
        anchors.fill: parent
        visible: avatar.showsBadge
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const gradient = ctx.createLinearGradient(0, 0, width, height)
            gradient.addColorStop(0, avatar.colors.first)
            gradient.addColorStop(1, avatar.colors.second)
            ctx.fillStyle = gradient
            ctx.beginPath()
            ctx.roundedRect(0, 0, width, height, avatar.radius, avatar.radius)
            ctx.fill()
        }
        Connections {
            target: avatar
            function onColorsChanged() { badge.requestPaint() }
            function onSizeChanged() { badge.requestPaint() }
        }
    }
    Text {
        objectName: "avatarInitial"
        anchors.centerIn: parent
        visible: avatar.showsBadge
        text: ExpertBadges.letter(avatar.expertId, avatar.name)
        font.family: "Noto Sans CJK SC"
        font.pixelSize: Math.max(1, Math.round(avatar.size * 0.42))
        font.bold: true
        color: "white"
    }
    Image {
        id: picture
        objectName: "avatarPicture"
        anchors.fill: parent
        visible: status === Image.Ready
        source: avatar.url
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        // Not kept in the shared picture cache once the avatar goes: popups rebuild their rows on every opening,
        // and a cached picture's texture outlives the scene graph at exit.
        cache: false
        sourceSize: Qt.size(Math.ceil(avatar.size * 2), Math.ceil(avatar.size * 2))
    }
    // The picture's rounded corners painted in the colour behind the avatar: the software scene graph has no masks.
    Canvas {
        id: corners
        anchors.fill: parent
        visible: picture.visible
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = avatar.backdrop
            ctx.fillRule = Qt.OddEvenFill
            ctx.beginPath()
            ctx.rect(0, 0, width, height)
            ctx.roundedRect(0, 0, width, height, avatar.radius, avatar.radius)
            ctx.fill()
        }
        Connections {
            target: avatar
            function onBackdropChanged() { corners.requestPaint() }
        }
    }
}
