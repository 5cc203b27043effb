import Dorvane

// The web host's legal search page (/legal-home) in the shared in-app browser, with no extra page values; a request
// for a new window opens in the same page. The host gives the address, read anew each time the page is made.
EmbeddedWebScreen {
    objectName: "legalSearchScreen"
    extraLocalStorageItems: ({})
    popupPolicy: EmbeddedWebPopupPolicy.SameWindow
}
