/*
 * Maps element tags to the views of one load and carries out script's UI operations on the main
 * thread. Root views come from registerRoot and are held weakly, while other views come from their
 * module's ViewManager and are held by their nodes. tagsByView_ maps each view back to its tag for
 * layout and release. apply runs the operations in order and then lays out every root, placing
 * element views by the style stored in setProps. A released element's view is kept while it sits
 * under another view listed in tagsByView_, and drop lets go of such views in a cascade.
 */
#include "platform/runtime/UIManager.h"

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/runtime/ErrorLine.h"
#include "platform/runtime/ModuleTable.h"
#include "platform/runtime/ViewAccessors.h"
#include "platform/runtime/ViewConfig.h"
#include "platform/runtime/ViewManager.h"

namespace runtime {

namespace {

// Style is excluded because setProps stores styles on the node and never writes them through an
// accessor.
std::optional<PropValue> accessorValue(const WrittenValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<PropValue> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_constructible_v<PropValue, T> && !std::is_same_v<T, Style>) {
          return PropValue(v);
        } else {
          return std::nullopt;
        }
      },
      value);
}

}  // namespace

UIManager::UIManager(std::shared_ptr<ModuleTable> modules, std::shared_ptr<const ViewConfigs> configs)
    : modules_(std::move(modules)), configs_(std::move(configs)) {}

void UIManager::registerRoot(int tag, const std::shared_ptr<ui::View>& rootView) {
  VELMO_ASSERT_MAIN_THREAD();
  // A root node has no owned view, and its view is reached through the weak `root`.
  nodes_[tag] = Node{nullptr, rootView, &configs_->root(), Style()};
  tagsByView_[rootView.get()] = tag;
  roots_.push_back(tag);
}

std::shared_ptr<ui::View> UIManager::viewForTag(int tag) const {
  VELMO_ASSERT_MAIN_THREAD();
  auto it = nodes_.find(tag);
  if (it == nodes_.end()) return nullptr;
  // Null when the tag is unknown or the root view has already gone.
  return it->second.view ? it->second.view : it->second.root.lock();
}

void UIManager::apply(std::vector<UIOperation> operations) {
  VELMO_ASSERT_MAIN_THREAD();
  for (const UIOperation& operation : operations) {
    std::visit(
        [this](const auto& op) {
          using T = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<T, CreateViewOperation>) {
            createView(op);
          } else if constexpr (std::is_same_v<T, SetPropsOperation>) {
            setProps(op);
          } else if constexpr (std::is_same_v<T, AppendChildOperation>) {
            appendChild(op);
          } else if constexpr (std::is_same_v<T, RemoveChildOperation>) {
            removeChild(op);
          } else {
            releaseElement(op);
          }
        },
        operation);
  }
  // After every operation has run, each live root is laid out once with the styles just stored.
  for (int tag : roots_)
    if (auto root = nodes_[tag].root.lock()) layoutChildren(*root);
}

void UIManager::createView(const CreateViewOperation& operation) {
  const ViewConfig* config = configs_->find(operation.component);
  // With no config or no ViewManager module, nothing is created, and later operations on that tag
  // find no node and do nothing.
  auto manager = config ? std::dynamic_pointer_cast<ViewManager>(modules_->module(config->moduleName)) : nullptr;
  if (!manager) return;  // only after the load has ended
  std::shared_ptr<ui::View> view = manager->view();
  if (!view) {
    printErrorLine(config->moduleName + " gave no view for a " + operation.component + " element");
    return;
  }
  // The reverse mapping lets layout and drop recognise element views among subviews.
  tagsByView_[view.get()] = operation.tag;
  nodes_[operation.tag] = Node{std::move(view), {}, config, Style()};
}

void UIManager::setProps(const SetPropsOperation& operation) {
  auto it = nodes_.find(operation.tag);
  if (it == nodes_.end()) return;
  Node& node = it->second;
  std::shared_ptr<ui::View> view = node.view ? node.view : node.root.lock();
  if (!view) return;
  for (const PropWrite& write : operation.props) {
    if (write.type == PropType::Style) {
      // A root view is placed by whoever holds it, not by script.
      if (node.view) node.style = std::get<Style>(write.value);
    } else if (write.type == PropType::Color) {
      // Color writes bypass accessors and go straight to the view's background.
      view->setBackgroundColor(std::get<std::shared_ptr<const ui::Color>>(write.value));
    } else {
      writeProp(*view, *node.config, write);
    }
  }
}

void UIManager::writeProp(ui::View& view, const ViewConfig& config, const PropWrite& write) {
  auto* exported = dynamic_cast<ExportedView*>(&view);
  const ViewAccessors::Accessor* accessor = exported ? exported->runtimeAccessors().find(write.name) : nullptr;
  // A prop whose accessor is missing or has another type is printed and skipped.
  if (!accessor || accessor->type != write.type) {
    printErrorLine(config.component + "." + write.name + ": the view has no " + std::string(write.type) +
                   " accessor of that name");
    return;
  }
  // Values with no PropValue form are left unwritten.
  if (auto value = accessorValue(write.value)) accessor->write(view, std::move(*value));
}

void UIManager::appendChild(const AppendChildOperation& operation) {
  auto parent = viewForTag(operation.parent);
  auto child = viewForTag(operation.child);
  if (!parent || !child) return;
  parent->addSubview(child);
}

void UIManager::removeChild(const RemoveChildOperation& operation) {
  auto parent = viewForTag(operation.parent);
  auto child = viewForTag(operation.child);
  // Removal happens only when the child really sits under that parent.
  if (!parent || !child || child->superview() != parent) return;
  child->removeFromSuperview();
}

void UIManager::releaseElement(const ReleaseElementOperation& operation) {
  auto it = nodes_.find(operation.tag);
  // A root view belongs to whoever made it, not to its element.
  if (it == nodes_.end() || !it->second.view) return;
  // The mark lets drop of an ancestor release this view later.
  it->second.collected = true;
  // Under an element's view it still shows and is laid out; it goes with
  // that place.
  std::shared_ptr<ui::View> parent = it->second.view->superview();
  // When the view is out of the tree, or under a view no tag maps, it goes now; otherwise it stays
  // until that parent's node is dropped.
  if (!parent || !isElementView(parent.get())) drop(it);
}

void UIManager::drop(Nodes::iterator node) {
  // The view is moved out before its node is erased, so its subviews can still be walked.
  std::shared_ptr<ui::View> view = std::move(node->second.view);
  tagsByView_.erase(view.get());
  nodes_.erase(node);
  for (const auto& child : view->subviews()) {
    auto tag = tagsByView_.find(child.get());
    if (tag == tagsByView_.end()) continue;
    auto childNode = nodes_.find(tag->second);
    // Only collected children go along with it; elements script can still reach keep their nodes.
    if (childNode != nodes_.end() && childNode->second.collected) drop(childNode);
  }
}

std::size_t UIManager::elementCount() const {
  VELMO_ASSERT_MAIN_THREAD();
  return nodes_.size();
}

void UIManager::layoutRoot(const ui::View& rootView) {
  VELMO_ASSERT_MAIN_THREAD();
  auto it = tagsByView_.find(&rootView);
  if (it == tagsByView_.end()) return;
  if (auto root = nodes_[it->second].root.lock()) layoutChildren(*root);
}

void UIManager::layoutChildren(ui::View& parent) {
  const ui::Size size = parent.bounds().size;
  for (const std::shared_ptr<ui::View>& child : parent.subviews()) {
    auto it = tagsByView_.find(child.get());
    if (it == tagsByView_.end()) continue;  // a view's own subview, not an element
    auto node = nodes_.find(it->second);
    if (node == nodes_.end() || !node->second.view) continue;
    const ui::Rect frame = frameForStyle(node->second.style, size);
    // The frame is set only when it changed.
    if (child->frame() != frame) child->setFrame(frame);
    // Descendants are placed within the child's new bounds.
    layoutChildren(*child);
  }
}

void UIManager::invalidate() {
  VELMO_ASSERT_MAIN_THREAD();
  for (int tag : roots_) {
    // A root view already freed by its holder is skipped.
    auto root = nodes_[tag].root.lock();
    if (!root) continue;
    // The children are collected first, because removing them changes the subview list being
    // walked.
    std::vector<std::shared_ptr<ui::View>> elements;
    for (const auto& child : root->subviews())
      if (tagsByView_.count(child.get())) elements.push_back(child);
    for (const auto& child : elements) child->removeFromSuperview();
  }
  roots_.clear();
  tagsByView_.clear();
  nodes_.clear();
}

}  // namespace runtime
