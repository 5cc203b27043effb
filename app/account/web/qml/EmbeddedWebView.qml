import QtQuick
import QtWebEngine
import QtWebChannel
import Dorvane

// The web view of an EmbeddedWebScreen: an off-the-record profile of its own (nothing of one login is left for
// the next), the page's scripts at document start, one web-channel object, no zoom, no further windows, and
// permissions only for the screen's own site. WebEngine scrolls natively, so nothing forwards wheel events.
WebEngineView {
    id: view
    objectName: "embeddedWebView"
    required property EmbeddedWebController controller

    profile: WebEngineProfile {
        offTheRecord: true
    }
    settings.javascriptEnabled: true
    settings.javascriptCanOpenWindows: true
    settings.localStorageEnabled: true
    zoomFactor: 1.0
    webChannel: channel
    // The browser counts a page as hidden only when its item is: a paused page in a hidden or minimised window
    // hides its item, and is then frozen. Shown, the page is active again even before the resume.
    visible: !(controller.paused && (Window.visibility === Window.Hidden || Window.visibility === Window.Minimized))
    // Frozen only when the application paused the page and the browser would freeze it anyway (it is hidden).
    lifecycleState: controller.paused && recommendedState !== WebEngineView.LifecycleState.Active
                    ? WebEngineView.LifecycleState.Frozen : WebEngineView.LifecycleState.Active

    WebChannel {
        id: channel
    }

    function makeScript(name, sourceCode, sourceUrl) {
        const script = WebEngine.script()
        script.name = name
        if (sourceUrl)
            script.sourceUrl = sourceUrl
        else
            script.sourceCode = sourceCode
        script.injectionPoint = WebEngineScript.DocumentCreation
        script.worldId = WebEngineScript.MainWorld
        script.runsOnSubFrames = false
        return script
    }

    onZoomFactorChanged: if (zoomFactor !== 1.0) zoomFactor = 1.0
    onLoadingChanged: (info) => {
        if (info.status === WebEngineView.LoadStartedStatus)
            controller.loadStarted()
        else if (info.status === WebEngineView.LoadSucceededStatus)
            controller.loadStopped()
        else
            controller.loadFailed()
    }
    onLoadProgressChanged: controller.loadProgress(loadProgress)
    onNavigationRequested: (request) => {
        if (!controller.acceptNavigation(request.url))
            request.reject()
    }
    onNewWindowRequested: (request) => { view.url = request.requestedUrl }
    onFeaturePermissionRequested: (securityOrigin, feature) => {
        view.grantFeaturePermission(securityOrigin, feature, controller.isOwnSite(securityOrigin))
    }
    // The page's context-menu script asks for the application's menu; the browser's own never shows.
    onContextMenuRequested: (request) => { request.accepted = true }

    Component.onCompleted: {
        channel.registerObject("vellomirBridge", controller.bridge)
        userScripts.insert(makeScript("qwebchannel", "", "qrc:///qtwebchannel/qwebchannel.js"))
        for (const script of controller.userScripts)
            userScripts.insert(makeScript(script.name, script.sourceCode, ""))
        controller.view = view
        view.url = controller.startUrl
    }
    Component.onDestruction: controller.view = null
}
