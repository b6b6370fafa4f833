/*
 * Gives the runtime a fresh wrapper for each mounted element and registers the manager as a
 * module.
 */
#include "pdfview/PDFViewManager.h"

#include "pdfview/PDFViewWrapper.h"
#include "platform/dispatch/Thread.h"
#include "platform/runtime/ModuleRegistry.h"

std::shared_ptr<ui::View> PDFViewManager::view() {
  VELMO_ASSERT_MAIN_THREAD();
  return PDFViewWrapper::create();
}

VELMO_REGISTER_MODULE(PDFViewManager);
