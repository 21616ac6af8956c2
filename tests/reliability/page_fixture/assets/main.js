// A stand-in for the page's runtime: keeps every event it is handed, tells
// the document each time ("talvane-received") and says it is ready.
window.received = [];
window.__talvane = {
  dispatch(batch) {
    for (const event of batch) window.received.push(event);
    window.dispatchEvent(new Event("talvane-received"));
  },
};
window.webkit.messageHandlers.talvane.postMessage({ ready: true });
