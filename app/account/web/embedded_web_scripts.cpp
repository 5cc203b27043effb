/*
 * Supplies the JavaScript that embedded pages run, as functions returning source text, and puts
 * the set for document start in order. Page events such as a context menu or a blob link's click
 * become `callHandler` calls, which the host bridge passes to the function of the same name on the
 * web channel's object. The bridges look up `window.vellomirHost` when an event fires, not when
 * they are installed. The scripts run on demand are self-calling functions whose argument is
 * appended as a JSON literal, so outside text reaches them as data and not as code.
 */
#include "account/web/embedded_web_scripts.h"

#include "account/web/embedded_web_storage.h"

namespace dorvane::web_scripts {

// Calls made before the channel answers are queued and then delivered in the order they were made.
// The arguments after the name travel as one array: callHandler('a', 1, 2) becomes bridge.a([1,
// 2]), so a handler on the application's side takes a single list. A name without a function on
// the bridge object is dropped silently. The first check keeps a second run from replacing a host
// that may already hold queued calls.
QString hostBridge() {
  return QStringLiteral(R"JS((function () {
  if (window.vellomirHost) return;
  if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') return;
  var bridge = null;
  var waiting = [];
  function deliver(name, args) {
    var handler = bridge[name];
    if (typeof handler === 'function') handler(args);
  }
  window.vellomirHost = {
    callHandler: function (name) {
      var args = Array.prototype.slice.call(arguments, 1);
      if (bridge) deliver(name, args); else waiting.push([name, args]);
    }
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.vellomirBridge || null;
    if (!bridge) return;
    var queued = waiting;
    waiting = [];
    queued.forEach(function (call) { deliver(call[0], call[1]); });
  });
})();)JS");
}

// The observer on the head puts the viewport back when the page changes it; setting the attribute
// wakes the observer again, and the comparison with the current content is what ends that loop.
// The wheel and touch listeners are registered as not passive because preventDefault has no effect
// in a passive one. A pinch is told from a two-finger scroll by the change in finger distance
// since the previous event: 100 to 103 pixels passes, 100 to 106 is cancelled. Any other number of
// fingers clears the stored distance, so a new pair starts afresh.
QString zoomLock() {
  return QStringLiteral(R"JS((function () {
  if (window.__embeddedWebZoomDisabled) return;
  window.__embeddedWebZoomDisabled = true;
  var content = 'width=device-width, initial-scale=1, maximum-scale=1, minimum-scale=1, user-scalable=no';
  function setViewport() {
    var head = document.head;
    if (!head) return;
    var meta = head.querySelector('meta[name="viewport"]');
    if (!meta) {
      meta = document.createElement('meta');
      meta.setAttribute('name', 'viewport');
      head.appendChild(meta);
    }
    if (meta.getAttribute('content') !== content) meta.setAttribute('content', content);
  }
  function watchHead() {
    setViewport();
    if (document.head) {
      new MutationObserver(setViewport).observe(document.head, { childList: true, subtree: true, attributes: true });
    }
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watchHead); else watchHead();
  window.addEventListener('wheel', function (e) { if (e.ctrlKey) e.preventDefault(); }, { passive: false, capture: true });
  var lastDistance = null;
  function fingerDistance(touches) {
    var dx = touches[0].clientX - touches[1].clientX;
    var dy = touches[0].clientY - touches[1].clientY;
    return Math.sqrt(dx * dx + dy * dy);
  }
  function trackTouches(e) {
    if (e.touches.length !== 2) { lastDistance = null; return; }
    var distance = fingerDistance(e.touches);
    if (e.type === 'touchmove' && lastDistance !== null && Math.abs(distance - lastDistance) > 4) e.preventDefault();
    lastDistance = distance;
  }
  document.addEventListener('touchstart', trackTouches, { passive: false, capture: true });
  document.addEventListener('touchmove', trackTouches, { passive: false, capture: true });
  document.addEventListener('touchend', trackTouches, { passive: false, capture: true });
  document.addEventListener('gesturestart', function (e) { e.preventDefault(); }, { passive: false, capture: true });
  window.addEventListener('keydown', function (e) {
    if (!e.ctrlKey && !e.metaKey) return;
    var k = e.key, c = e.code;
    if (k === '+' || k === '-' || k === '=' || k === '0' || c === 'NumpadAdd' || c === 'NumpadSubtract' || c === 'Numpad0') {
      e.preventDefault();
    }
  }, true);
})();)JS");
}

// The flag is cleared in a zero timeout, so an Enter that follows compositionend directly still
// counts as part of the composition. The event's own isComposing and key code 229, which browsers
// report for keys an input method handles, cover Enters the flag misses. The listener sits on the
// window in the capture phase and must be registered before the page's own, since
// stopImmediatePropagation only holds back listeners that come later. The default action is left
// alone.
QString imeEnterGuard() {
  return QStringLiteral(R"JS((function () {
  if (window.__embeddedWebImeEnterGuarded) return;
  window.__embeddedWebImeEnterGuarded = true;
  var composing = false;
  window.addEventListener('compositionstart', function () { composing = true; }, true);
  // The Enter that confirms a candidate often arrives after compositionend.
  window.addEventListener('compositionend', function () { setTimeout(function () { composing = false; }, 0); }, true);
  window.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter' && e.keyCode !== 13) return;
    if (composing || e.isComposing || e.keyCode === 229) {
      e.stopImmediatePropagation();
      e.stopPropagation();
    }
  }, true);
})();)JS");
}

// Two signs count as a return: `persisted` on the event, and a navigation entry of type
// back_forward, which also covers a history step that loaded the document anew. The entry is read
// inside a try so that a failure there still leaves the first sign usable.
QString pageLifecycleBridge() {
  return QStringLiteral(R"JS((function () {
  if (window.__embeddedWebPageLifecycleBridged) return;
  window.__embeddedWebPageLifecycleBridged = true;
  window.addEventListener('pageshow', function (e) {
    var restored = !!e.persisted;
    try {
      var entry = performance.getEntriesByType('navigation')[0];
      if (entry && entry.type === 'back_forward') restored = true;
    } catch (err) {}
    if (restored && window.vellomirHost) window.vellomirHost.callHandler('embeddedWebPageRestored');
  });
})();)JS");
}

// The browser's menu is suppressed only when the host exists, so a page without the bridge keeps a
// working menu. An editable target gets the focus first, because pasteText() and selectAll() act
// on the document's active element. Selected text in a field is cut from its value by the
// selection offsets; elsewhere, or where a field gives no offsets, the window's selection is used.
// The coordinates are relative to the viewport.
QString contextMenuBridge() {
  return QStringLiteral(R"JS((function () {
  if (window.__embeddedWebContextMenuBridged) return;
  window.__embeddedWebContextMenuBridged = true;
  var textTypes = ['text', 'search', 'url', 'tel', 'password', 'email', 'number'];
  function isEditable(t) {
    if (!t || t.nodeType !== 1) return false;
    if (t.tagName === 'TEXTAREA') return !t.disabled && !t.readOnly;
    if (t.tagName === 'INPUT') {
      var type = (t.getAttribute('type') || 'text').toLowerCase();
      return textTypes.indexOf(type) >= 0 && !t.disabled && !t.readOnly;
    }
    return !!t.isContentEditable;
  }
  function selectedText(t) {
    try {
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA') && typeof t.selectionStart === 'number') {
        return String(t.value || '').substring(t.selectionStart, t.selectionEnd);
      }
      return String(window.getSelection() || '');
    } catch (err) { return ''; }
  }
  document.addEventListener('contextmenu', function (e) {
    if (!window.vellomirHost) return;
    e.preventDefault();
    var target = e.target;
    var editable = isEditable(target);
    if (editable && typeof target.focus === 'function') target.focus();
    window.vellomirHost.callHandler('embeddedWebContextMenu',
      { x: e.clientX, y: e.clientY, selectedText: selectedText(target), isEditable: editable });
  }, true);
})();)JS");
}

// Clicks reach the sender by two ways: the capture listener for links in the document, and the
// replaced click() for links outside it, whose events never pass through the document. A connected
// link clicked from script goes on to the original click() and so to the listener. The same
// address and name within 2000 ms is dropped: after a send at 0, one at 1500 is ignored and one at
// 2000 goes through. The host gets only the part after the comma, so "data:text/plain;base64,SGk="
// is sent as "SGk=".
QString blobDownloadBridge() {
  return QStringLiteral(R"JS((function () {
  if (window.__embeddedWebBlobDownloadPatched) return;
  window.__embeddedWebBlobDownloadPatched = true;
  var lastSent = {};
  function fileNameOf(link) { return link.getAttribute('download') || 'download'; }
  function isBlobDownload(link) {
    return !!link && link.hasAttribute('download') && typeof link.href === 'string' && link.href.indexOf('blob:') === 0;
  }
  window.__embeddedWebResolveBlobFilename = function (address) {
    var links = document.querySelectorAll('a[download]');
    for (var i = 0; i < links.length; i++) {
      if (links[i].href === address) return fileNameOf(links[i]);
    }
    return 'download';
  };
  window.__embeddedWebSendBlobDownload = function (address, filename) {
    if (!window.vellomirHost) return;
    var key = address + '\n' + filename;
    var now = Date.now();
    if (lastSent[key] !== undefined && now - lastSent[key] < 2000) return;
    lastSent[key] = now;
    fetch(address).then(function (response) { return response.blob(); }).then(function (blob) {
      var reader = new FileReader();
      reader.onload = function () {
        var dataUrl = String(reader.result);
        var comma = dataUrl.indexOf(',');
        window.vellomirHost.callHandler('embeddedWebDownloadFile', {
          filename: filename,
          mimeType: blob.type || 'application/octet-stream',
          data: comma >= 0 ? dataUrl.substring(comma + 1) : ''
        });
      };
      reader.onerror = function () { console.error('[EmbeddedWeb] 读取 Blob 失败'); };
      reader.readAsDataURL(blob);
    }).catch(function (err) { console.error('[EmbeddedWeb] 获取 Blob 失败:', err); });
  };
  document.addEventListener('click', function (e) {
    var link = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!isBlobDownload(link) || !window.vellomirHost) return;
    e.preventDefault();
    window.__embeddedWebSendBlobDownload(link.href, fileNameOf(link));
  }, true);
  // Pages that download by clicking a link from script, often one that is not in the document.
  var click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (isBlobDownload(this) && window.vellomirHost && !this.isConnected) {
      window.__embeddedWebSendBlobDownload(this.href, fileNameOf(this));
      return;
    }
    return click.apply(this, arguments);
  };
})();)JS");
}

// Starts a download when only the blob's address is known; the name comes from a link in the
// document with that address, else it is "download". It goes through the same sender as the
// clicks, so the repeat check applies here too. The raw text ends with the parenthesis that opens
// the call, and the literal and ");" complete it.
QString blobDownloadFallback(const QString& blobUrl) {
  return QStringLiteral(R"JS((function (address) {
  if (typeof window.__embeddedWebSendBlobDownload !== 'function') return;
  var filename = 'download';
  try { filename = window.__embeddedWebResolveBlobFilename(address) || 'download'; } catch (err) {}
  window.__embeddedWebSendBlobDownload(address, filename);
})()JS") + javaScriptStringLiteral(blobUrl) +
         QStringLiteral(");");
}

// In a field the text replaces the selection: "abcd" with 1 to 3 selected and "X" pasted gives
// "aXd" with the caret at 2. Without offsets it goes to the end; setSelectionRange throws for such
// field types, hence the try. The input event is sent by hand because assigning `value` from
// script fires none, and the page would not notice the change.
QString pasteText(const QString& text) {
  return QStringLiteral(R"JS((function (text) {
  var el = document.activeElement;
  if (el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA')) {
    var value = String(el.value || '');
    var start = typeof el.selectionStart === 'number' ? el.selectionStart : value.length;
    var end = typeof el.selectionEnd === 'number' ? el.selectionEnd : value.length;
    el.value = value.slice(0, start) + text + value.slice(end);
    var caret = start + text.length;
    try { el.setSelectionRange(caret, caret); } catch (err) {}
    el.dispatchEvent(new Event('input', { bubbles: true }));
  } else {
    document.execCommand('insertText', false, text);
  }
})()JS") + javaScriptStringLiteral(text) +
         QStringLiteral(");");
}

// A field selects its own content; without one in focus the command applies to the document or the
// focused editable element.
QString selectAll() {
  return QStringLiteral(R"JS((function () {
  var el = document.activeElement;
  if (el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA')) {
    try { el.select(); } catch (err) {}
  } else {
    document.execCommand('selectAll');
  }
})();)JS");
}

}  // namespace dorvane::web_scripts

namespace dorvane {

QList<WebPageScript> embeddedWebPageScripts(const QString& storageSeedingScript) {
  using namespace web_scripts;
  // The order matters: the host bridge has to exist before anything calls it, and the seeding
  // comes next. An empty seeding script still keeps its entry.
  return {
      {QStringLiteral("embeddedWebHostBridge"), hostBridge()},
      {QStringLiteral("embeddedWebStorageSeeding"), storageSeedingScript},
      {QStringLiteral("embeddedWebZoomLock"), zoomLock()},
      {QStringLiteral("embeddedWebImeEnterGuard"), imeEnterGuard()},
      {QStringLiteral("embeddedWebPageLifecycle"), pageLifecycleBridge()},
      {QStringLiteral("embeddedWebContextMenu"), contextMenuBridge()},
      {QStringLiteral("embeddedWebBlobDownload"), blobDownloadBridge()},
  };
}

}  // namespace dorvane
