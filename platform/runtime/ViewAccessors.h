#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/runtime/DirectEventBlock.h"
#include "platform/runtime/PropDeclaration.h"
#include "platform/ui/View.h"

namespace runtime {

// A prop value as the runtime writes it to a view and reads it back:
//   "string"      std::optional<std::string>  (nil is not "")
//   "boolean"     bool
//   "number"      double
//   "directEvent" DirectEventBlock            (null: no handler)
using PropValue = std::variant<std::optional<std::string>, bool, double, DirectEventBlock>;

// The runtime-facing accessors of a view class, by prop name: one read and
// one write per prop, as selectors are on other platforms. The runtime writes
// a declared prop only through the accessor of the same name, and only when
// its type matches the declaration. Immutable once built; main thread for the
// calls.
class ViewAccessors {
 public:
  struct Accessor {
    std::string_view type;
    std::function<PropValue(const ui::View& view)> read;
    std::function<void(ui::View& view, PropValue value)> write;
  };

  // Builds the table of view class V from its member functions, e.g.
  //
  //   static const auto table = runtime::ViewAccessors::Builder<PDFViewWrapper>()
  //       .string("pdfUrl", &PDFViewWrapper::pdfUrl, &PDFViewWrapper::setPdfUrl)
  //       .boolean("enableTextSelection", &PDFViewWrapper::enableTextSelection,
  //                &PDFViewWrapper::setEnableTextSelection)
  //       .directEvent("onPDFLoaded", &PDFViewWrapper::onPDFLoaded, &PDFViewWrapper::setOnPDFLoaded)
  //       .build();
  //
  // A read is anything std::invoke can call on a const V& for a value of the
  // prop's C++ type; a write, on a V& with that value.
  template <class V>
  class Builder {
   public:
    template <class Read, class Write>
    Builder& string(std::string name, Read read, Write write) {
      return add<std::optional<std::string>>(std::move(name), PropType::String, read, write);
    }
    template <class Read, class Write>
    Builder& boolean(std::string name, Read read, Write write) {
      return add<bool>(std::move(name), PropType::Boolean, read, write);
    }
    template <class Read, class Write>
    Builder& number(std::string name, Read read, Write write) {
      return add<double>(std::move(name), PropType::Number, read, write);
    }
    template <class Read, class Write>
    Builder& directEvent(std::string name, Read read, Write write) {
      return add<DirectEventBlock>(std::move(name), PropType::DirectEvent, read, write);
    }
    ViewAccessors build() { return ViewAccessors(std::move(accessors_)); }

   private:
    template <class T, class Read, class Write>
    Builder& add(std::string name, std::string_view type, Read read, Write write) {
      static_assert(std::is_base_of_v<ui::View, V>, "accessors belong to a view class");
      accessors_.insert_or_assign(
          std::move(name),
          Accessor{type,
                   [read](const ui::View& view) -> PropValue {
                     return PropValue(std::in_place_type<T>, std::invoke(read, static_cast<const V&>(view)));
                   },
                   [write](ui::View& view, PropValue value) {
                     std::invoke(write, static_cast<V&>(view), std::get<T>(std::move(value)));
                   }});
      return *this;
    }

    std::map<std::string, Accessor, std::less<>> accessors_;
  };

  ViewAccessors() = default;

  // The accessor of `name`, or null.
  const Accessor* find(std::string_view name) const {
    auto it = accessors_.find(name);
    return it == accessors_.end() ? nullptr : &it->second;
  }

 private:
  explicit ViewAccessors(std::map<std::string, Accessor, std::less<>> accessors) : accessors_(std::move(accessors)) {}

  std::map<std::string, Accessor, std::less<>> accessors_;
};

// A view class whose props the runtime may write derives from this besides
// ui::View, and answers its class's table (the same one for every instance).
// A view that does not takes only the base view's props.
class ExportedView {
 public:
  virtual ~ExportedView() = default;
  // Main thread.
  virtual const ViewAccessors& runtimeAccessors() const = 0;
};

}  // namespace runtime
