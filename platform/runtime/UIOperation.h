#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/runtime/DirectEventBlock.h"
#include "platform/runtime/Style.h"
#include "platform/ui/Color.h"

namespace runtime {

// A prop value after conversion by its declared type, on its way from the
// script thread to a view: the four accessor types, and the base view's
// style and colour.
using WrittenValue = std::variant<std::optional<std::string>, bool, double, DirectEventBlock, Style,
                                  std::shared_ptr<const ui::Color>>;

struct PropWrite {
  std::string name;
  std::string_view type;  // a PropType
  WrittenValue value;
};

// What script asks of the UI, carried to the main thread in order.
struct CreateViewOperation {
  int tag;
  std::string component;
};
struct SetPropsOperation {
  int tag;
  std::vector<PropWrite> props;
};
struct AppendChildOperation {
  int parent;
  int child;
};
struct RemoveChildOperation {
  int parent;
  int child;
};
// The collector has finalised element `tag`: script can no longer reach it.
struct ReleaseElementOperation {
  int tag;
};
using UIOperation = std::variant<CreateViewOperation, SetPropsOperation, AppendChildOperation, RemoveChildOperation,
                                 ReleaseElementOperation>;

}  // namespace runtime
