// The runtime contract of the real page, reduced: collect events, say ready.
import { marker } from "/assets/module.js";

window.received = [];
window.moduleMarker = marker;
window.__talvane = {
  dispatch(batch) {
    window.batches = (window.batches ?? 0) + 1;
    for (const event of batch) window.received.push(event);
  },
};
window.webkit.messageHandlers.talvane.postMessage({ ready: true });
