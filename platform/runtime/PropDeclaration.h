#pragma once

#include <string_view>

namespace runtime {

// The runtime's vocabulary of property types, as view managers declare them
// and as native.viewConfig reports them.
struct PropType {
  static constexpr std::string_view String = "string";
  static constexpr std::string_view Boolean = "boolean";
  static constexpr std::string_view Number = "number";
  static constexpr std::string_view DirectEvent = "directEvent";
  // Only the base view's props have these two.
  static constexpr std::string_view Style = "style";
  static constexpr std::string_view Color = "color";
};

// One property a view manager declares: the runtime writes it to the view's
// accessor of the same name (see ViewAccessors), converted to the type.
struct PropDeclaration {
  std::string_view name;
  std::string_view type;
};

}  // namespace runtime
