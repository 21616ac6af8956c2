// A document of our own bundle shown in a frame: tries the bridge.
const handlers = window.webkit && window.webkit.messageHandlers;
window.parent.postMessage({ frameHasBridge: Boolean(handlers && handlers.talvane) }, "*");
if (handlers && handlers.talvane) {
  handlers.talvane.postMessage({ id: 9, args: ["same-origin frame"] }).catch(() => undefined);
}
