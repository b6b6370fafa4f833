// Mounts a View holding a TestView in the root, and reports what it was given.
native.registerComponent("App", (root, props) => {
  const P = native.modules.Probe;
  P.record("props " + JSON.stringify(props));
  const box = native.createView("View", {
    style: { left: 10, top: 20, width: "50%" },
    backgroundColor: "#ff0000",
  });
  const item = native.createView("TestView", { style: { width: 100, height: 40 }, label: "first" });
  box.appendChild(item);
  root.appendChild(box);
  P.record("tags " + typeof box.tag + " " + (box.tag !== item.tag) + " " + (root.tag !== box.tag));
});
