// The example bundle that the package ships: it fills the window with the
// PDF viewer showing the welcome document shipped beside it, prints each of
// the viewer's events on standard output, and hides the splash screen once
// the document has loaded or failed. A build without the viewer shows a
// coloured view instead and hides the splash screen at once.
"use strict";

// Written by the build: the file: URL of welcome.pdf inside the package.
const WELCOME_PDF_URL = "@VELMO_WELCOME_PDF_URL@";

const VIEWER_EVENTS = ["onPDFLoaded", "onPDFLoadingFailed", "onPDFValidationFailed"];
// Either of these ends a load.
const FINAL_EVENTS = ["onPDFLoaded", "onPDFLoadingFailed"];

function hideSplashScreen() {
  native.modules.SplashScreen.hide();
}

function showViewer(root) {
  let splashHidden = false;
  const props = { pdfUrl: WELCOME_PDF_URL };
  for (const name of VIEWER_EVENTS) {
    props[name] = (event) => {
      console.log("PDFView", name, event);
      if (FINAL_EVENTS.includes(name) && !splashHidden) {
        splashHidden = true;
        hideSplashScreen();
      }
    };
  }
  root.appendChild(native.createView("PDFView", props));
}

function showPlaceholder(root) {
  console.log("PDFView is not part of this build: showing a coloured view");
  root.appendChild(native.createView("View", { backgroundColor: "#2a6f97" }));
  hideSplashScreen();
}

native.registerComponent("VelmoApp", (root) => {
  if (native.viewConfig("PDFView") === null) {
    showPlaceholder(root);
  } else {
    showViewer(root);
  }
});
