#pragma once

#include <memory>
#include <span>

#include "platform/runtime/Module.h"
#include "platform/runtime/PropDeclaration.h"
#include "platform/ui/View.h"

namespace runtime {

// The base class of view managers: a module that gives script a native view
// component. Register a subclass with VELMO_REGISTER_MODULE like any module.
//
// - The component is published under the module name without its trailing
//   "Manager": the class "PDFViewManager" gives the component "PDFView".
// - Every component takes the base view's props, which the runtime handles
//   itself: `style` ({left, top, width, height} in points or "N%"; absent
//   sizes fill the parent) and `backgroundColor`.
// - A subclass declares its own props as a class-level constant answer:
//
//     static constexpr runtime::PropDeclaration declaredProps[] = {
//         {"pdfUrl", runtime::PropType::String},
//         {"onPDFLoaded", runtime::PropType::DirectEvent},
//     };
//     static std::span<const runtime::PropDeclaration> propDeclarations() { return declaredProps; }
//
//   with the types "string", "boolean", "number" and "directEvent". The
//   runtime writes each declared prop through the view's accessor of the same
//   name (ViewAccessors, ExportedView) and nothing else: an undeclared prop
//   never reaches the view.
// - One instance per bridge load. A manager that answers
//   requiresMainQueueSetup() true is made on the main queue while the bridge
//   starts; others when first needed.
//
// This base class itself is the runtime's "View" component (module name
// "ViewManager"), whose views are plain ui::Views.
class ViewManager : public Module {
 public:
  static constexpr bool isViewManagerClass = true;
  static std::span<const PropDeclaration> propDeclarations() { return {}; }

  // Main thread. A new view for one mounted element; every call gives a new
  // one, which the caller owns. The base gives a plain ui::View with a zero
  // frame.
  virtual std::shared_ptr<ui::View> view();
};

}  // namespace runtime
