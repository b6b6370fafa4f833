// Reports the launch URL and every URL the application is asked to open.
const L = native.modules.Linking, P = native.modules.Probe;
const first = L.addEventListener("url", e => {
  P.record("A " + e.url);
  if (e.url.endsWith("/stop")) first.remove();
});
L.addEventListener("url", e => P.record("B " + e.url));
L.getInitialURL().then(url => P.record("initial " + url));
