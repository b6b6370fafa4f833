#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/runtime/Style.h"
#include "platform/runtime/UIOperation.h"
#include "platform/ui/View.h"

namespace runtime {

class ModuleTable;
class ViewConfigs;
struct ViewConfig;

// The views of one load, by tag, and what script asks of them: it makes
// views through their managers, writes declared props through the views'
// accessors, changes the tree and lays elements out by their style within
// their parents. It holds an element's view until the collector has taken
// the element and the view is out of the tree (or its place in the tree has
// gone too); a load in flight may keep the view a while longer. Main thread
// only.
class UIManager {
 public:
  UIManager(std::shared_ptr<ModuleTable> modules, std::shared_ptr<const ViewConfigs> configs);
  UIManager(const UIManager&) = delete;
  UIManager& operator=(const UIManager&) = delete;

  // Makes `rootView` the view of root element `tag`. Held weakly: the root
  // view holds the bridge, not the other way round.
  void registerRoot(int tag, const std::shared_ptr<ui::View>& rootView);
  // Carries out `operations` in order, then lays out what changed.
  void apply(std::vector<UIOperation> operations);
  // Places the elements inside `rootView` (after its size changed).
  void layoutRoot(const ui::View& rootView);

  // The view of element `tag`, or null.
  std::shared_ptr<ui::View> viewForTag(int tag) const;
  // The elements whose views are held now, root elements included.
  std::size_t elementCount() const;

  // Takes this load's views out of the root views and lets go of them all.
  void invalidate();

 private:
  struct Node {
    std::shared_ptr<ui::View> view;  // null for a root, whose view is `root`
    std::weak_ptr<ui::View> root;
    const ViewConfig* config = nullptr;
    Style style;
    // Script can no longer reach the element; the view stays only for its
    // place under an element's view.
    bool collected = false;
  };
  using Nodes = std::map<int, Node>;

  void createView(const CreateViewOperation& operation);
  void setProps(const SetPropsOperation& operation);
  void appendChild(const AppendChildOperation& operation);
  void removeChild(const RemoveChildOperation& operation);
  void releaseElement(const ReleaseElementOperation& operation);
  // Lets go of the node's view, and of the collected elements' views kept
  // only for their place inside it.
  void drop(Nodes::iterator node);
  bool isElementView(const ui::View* view) const { return tagsByView_.count(view) != 0; }
  void writeProp(ui::View& view, const ViewConfig& config, const PropWrite& write);
  void layoutChildren(ui::View& parent);

  std::shared_ptr<ModuleTable> modules_;
  std::shared_ptr<const ViewConfigs> configs_;
  Nodes nodes_;
  std::map<const ui::View*, int> tagsByView_;
  std::vector<int> roots_;
};

}  // namespace runtime
