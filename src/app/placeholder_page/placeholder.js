// Stand-in for the page when frontend/dist has not been built: the same
// runtime contract (window.__talvane.dispatch, {ready: true}) and one GetState.
const handler = window.webkit?.messageHandlers?.talvane;

function fnv1a32(text) {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193);
  }
  return hash >>> 0;
}

window.__talvane = {
  dispatch(batch) {
    for (const event of batch) console.log("event", event.name, JSON.stringify(event.data));
  },
};

if (handler) {
  handler.postMessage({ ready: true });
  handler
    .postMessage({ id: fnv1a32("talvane.LauncherService.GetState"), args: [] })
    .then((state) => {
      document.getElementById("state").textContent = JSON.stringify(state, null, 2);
    })
    .catch((error) => {
      document.getElementById("state").textContent = String(error.message ?? error);
    });
}
