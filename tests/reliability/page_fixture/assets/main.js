// A stand-in for the page's runtime: keeps every event it is handed and
// says it is ready.
window.received = [];
window.__talvane = {
  dispatch(batch) {
    for (const event of batch) window.received.push(event);
  },
};
window.webkit.messageHandlers.talvane.postMessage({ ready: true });
