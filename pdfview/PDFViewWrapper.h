#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "pdfview/CustomPDFView.h"
#include "pdfview/EventCallback.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLResponse.h"
#include "platform/runtime/ViewAccessors.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/View.h"

namespace pdfkit {
class PDFDocument;
}
template <class T>
class MainThreadReference;

// The wrapper's stored fields, in declaration order. They live in a base
// class of their own, listed before ui::View, because bases are initialised
// in order: so the initial values are stored before the view initialises,
// as plain stores that run no observer.
class PDFViewWrapperFields {
 protected:
  PDFViewWrapperFields()
      : onPDFValidationFailed_(),
        onPDFLoadingFailed_(),
        onPDFLoaded_(),
        shouldAttemptDownloadOnFailure_(true),
        pdfUrl_(std::make_shared<const std::string>()),
        enableTextSelection_(true),
        hideCopyOptionOnMenu_(false) {}

  // Set once while the wrapper is made, never replaced or cleared.
  std::shared_ptr<CustomPDFView> pdfView_;
  std::shared_ptr<ui::ActivityIndicatorView> loadingIndicator_;
  SharedEventCallback onPDFValidationFailed_;
  SharedEventCallback onPDFLoadingFailed_;
  SharedEventCallback onPDFLoaded_;
  // Read by the background opening of a document while the main thread may
  // write it.
  std::atomic<bool> shouldAttemptDownloadOnFailure_;
  // Shared, not copied: a write takes a reference to the string it is
  // given. Null is nil, which a load reads as the empty string.
  std::shared_ptr<const std::string> pdfUrl_;
  bool enableTextSelection_;
  bool hideCopyOptionOnMenu_;
};

// The view behind the script layer's PDF viewer ("VelmoApp.PDFViewWrapper"
// in the class registry of views): a CustomPDFView filling it edge to edge
// and a large loading indicator centred above it. Writing pdfUrl loads the
// document: a HEAD request checks that the URL serves application/pdf, the
// document is opened on a background queue (or, failing that, downloaded
// once and opened from the file when shouldAttemptDownloadOnFailure allows),
// then shown fitted to the width; the three events report the outcome, each
// with an empty dictionary. The two restriction flags are carried to the PDF
// view one way only: they can restrict it, never lift a restriction.
//
// Main thread only, except shouldAttemptDownloadOnFailure (any thread). Make
// it with create(); a subclass constructs with make_shared and then calls
// setUp() (see ui::View). Loads keep the wrapper alive until their last step
// has run, and always let go of it on the main thread.
class PDFViewWrapper : private PDFViewWrapperFields, public ui::View, public runtime::ExportedView {
 public:
  // initWithFrame: (the plain initialiser is create() with the zero
  // rectangle). The wrapper is fully set up when it returns; no load runs.
  static std::shared_ptr<PDFViewWrapper> create(const ui::Rect& frame = ui::Rect::zero());
  explicit PDFViewWrapper(const ui::Rect& frame);
  ~PDFViewWrapper() override;

  // The accessors, in the class's order. Every write stores the value and
  // then runs its property's observer, without comparing with the old value:
  // pdfUrl runs loadPDF, the two restriction flags run
  // applyTextSelectionSettings, the others run nothing. Events: a read hands
  // out a new reference; a write replaces the stored callback and releases
  // the one it replaces (a firing under way keeps the one it read).
  virtual SharedEventCallback onPDFValidationFailed() const;
  virtual void setOnPDFValidationFailed(SharedEventCallback callback);
  virtual SharedEventCallback onPDFLoadingFailed() const;
  virtual void setOnPDFLoadingFailed(SharedEventCallback callback);
  virtual SharedEventCallback onPDFLoaded() const;
  virtual void setOnPDFLoaded(SharedEventCallback callback);
  // Any thread.
  virtual bool shouldAttemptDownloadOnFailure() const;
  virtual void setShouldAttemptDownloadOnFailure(bool attempt);
  // Null is nil, not the empty string.
  virtual std::shared_ptr<const std::string> pdfUrl() const;
  virtual void setPdfUrl(std::shared_ptr<const std::string> url);
  virtual bool enableTextSelection() const;
  virtual void setEnableTextSelection(bool enable);
  virtual bool hideCopyOptionOnMenu() const;
  virtual void setHideCopyOptionOnMenu(bool hide);

  // The fourteen runtime-facing accessors: a read and a write for each of
  // the seven properties, by name, through the accessors above. The string
  // comes as nil or a string, which a write shares as a new string object.
  // An event write copies the runtime's block (a new reference) into a new
  // callback that owns it; an event read answers a new block that leads to
  // the stored callback, or null.
  const runtime::ViewAccessors& runtimeAccessors() const override;

  // The two children, present from construction on.
  const std::shared_ptr<CustomPDFView>& pdfView() const { return pdfView_; }
  const std::shared_ptr<ui::ActivityIndicatorView>& loadingIndicator() const { return loadingIndicator_; }

  // The base first, then the PDF view's frame set to the bounds, then, while
  // a document is shown, its scale set to the fit scale.
  void layoutSubviews() override;

 protected:
  // The rest of initWithFrame:, once the wrapper is owned: setUpPDFView,
  // then setUpLoadingIndicator.
  void setUp();

  virtual void setUpPDFView();
  virtual void setUpLoadingIndicator();
  // Schedules, 0.1 s from now on the main queue, a move of the PDF view to
  // page 0 of the document it shows when the move runs.
  virtual void goToFirstPage();
  // Carries enableTextSelection false and hideCopyOptionOnMenu true to the
  // PDF view; never writes the other two values.
  virtual void applyTextSelectionSettings();
  // Main thread: sends the HEAD request for `url`.
  virtual void validatePDF(const foundation::URL& url);
  // Any thread: opens `url` on the global user-initiated queue.
  virtual void loadPDFInBackground(const foundation::URL& url);
  // Any thread: downloads `url` into a temporary file and opens that.
  virtual void downloadPDF(const foundation::URL& url);

  // Calls the event's callback, read through `read` now, once with a new
  // empty dictionary; nothing when the field is empty. Main thread.
  void fire(SharedEventCallback (PDFViewWrapper::*read)() const) const;

 private:
  using Reference = MainThreadReference<PDFViewWrapper>;

  std::shared_ptr<PDFViewWrapper> sharedWrapper();

  // Starts one load of pdfUrl. Main thread.
  void loadPDF();
  // The HEAD answer, on the URL session's callback queue.
  void handleValidationResponse(const std::shared_ptr<const foundation::URLResponse>& response,
                                const foundation::URL& url);
  void reportValidationFailure();
  // The background opening, on the global user-initiated queue.
  void openPDF(const foundation::URL& url);
  void showLoadedDocument(const std::shared_ptr<pdfkit::PDFDocument>& document);
  void reportLoadingFailure();
  // The download's completion step, on the URL session's callback queue.
  static void handleDownloadedFile(const std::optional<foundation::URL>& location,
                                   const std::optional<foundation::Error>& error, const Reference& wrapper);
  // Posts showLoadedDocument (with a document) or reportLoadingFailure
  // (null) for `wrapper` to the main queue. Any thread.
  static void postOutcome(const Reference& wrapper, std::shared_ptr<pdfkit::PDFDocument> document);
};
