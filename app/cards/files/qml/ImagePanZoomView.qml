import QtQuick

// An image fitted into the view (scaled up or down, aspect kept, centred), which the user zooms with the wheel or
// a pinch (between the fitted size and eight times it) and pans by dragging. "图片加载失败" when it cannot be
// decoded.
Item {
    id: view
    property url source
    readonly property bool failed: image.status === Image.Error
    readonly property bool ready: image.status === Image.Ready

    objectName: "imagePanZoomView"
    clip: true

    readonly property real fitScale: image.implicitWidth > 0 && image.implicitHeight > 0
        ? Math.min(width / image.implicitWidth, height / image.implicitHeight) : 1
    property real zoom: 1
    readonly property real maxZoom: 8

    function zoomAt(factor, x, y) {
        const next = Math.max(1, Math.min(maxZoom, zoom * factor))
        const ratio = next / zoom
        const contentX = flick.contentX, contentY = flick.contentY
        zoom = next
        flick.contentX = Math.max(0, (contentX + x) * ratio - x)
        flick.contentY = Math.max(0, (contentY + y) * ratio - y)
        flick.returnToBounds()
    }

    onSourceChanged: zoom = 1

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: Math.max(width, image.implicitWidth * view.fitScale * view.zoom)
        contentHeight: Math.max(height, image.implicitHeight * view.fitScale * view.zoom)
        boundsBehavior: Flickable.StopAtBounds
        interactive: view.zoom > 1

        Image {
            id: image
            objectName: "previewImage"
            source: view.source
            asynchronous: true
            cache: false
            smooth: true
            mipmap: true
            width: implicitWidth * view.fitScale * view.zoom
            height: implicitHeight * view.fitScale * view.zoom
            x: (flick.contentWidth - width) / 2
            y: (flick.contentHeight - height) / 2
        }

        PinchArea {
            anchors.fill: parent
            pinch.dragAxis: Pinch.NoDrag
            property real startZoom: 1
            onPinchStarted: startZoom = view.zoom
            onPinchUpdated: function (pinch) {
                view.zoomAt(startZoom * pinch.scale / view.zoom, pinch.center.x - flick.contentX,
                            pinch.center.y - flick.contentY)
            }
        }
    }

    WheelHandler {
        target: null
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: function (event) {
            view.zoomAt(Math.pow(1.0015, event.angleDelta.y), event.x, event.y)
        }
    }

    WorkspaceText {
        objectName: "imageLoadFailed"
        anchors.centerIn: parent
        visible: view.failed
        text: "图片加载失败"
        color: "#8F959E"
    }
}
