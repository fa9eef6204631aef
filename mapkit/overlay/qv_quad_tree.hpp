#pragma once
// A point quad tree over the map plane. It holds annotation-like objects by
// the map point of their coordinate and answers which of them lie in a map
// rect; the heat map keeps its points in one and asks it for the points
// around every tile.
//
// Each node covers a map rect and holds its own objects in a set (identity:
// an object is held once per node); once split it has four children over
// the quarters of its rect (north-west, north-east, south-west, south-east;
// y grows southwards). A node splits when it holds more than `capacity`
// objects and is more than twice `minSize` wide and tall; children have
// capacity 4 and a minimum size of 200 x 200 map points. The west and north
// edges belong to a rect, the east and south edges do not, so a split node
// still holds the objects that no child contains (outside the root, or on
// its east or south edge): they are still counted, found and removable.
//
// Each node keeps, beside each object, the map point it placed the object
// by (projected once, at insertion): range queries and splits read it, so a
// query costs no projection. Removal and lookup descend by the object's
// current coordinate, so an object moved after insertion is found again
// only after updateAnnotation(object, oldPosition), which places it anew.
//
// The tree's range queries read a flat copy of its nodes once it pays
// (see Flat below); any change drops the copy.
//
// Threads: every tree operation holds the tree's lock, so one thread may
// fill the tree while another queries it; each node's set has a lock of its
// own (taken after the tree's, never two nodes' at once) for nodes used on
// their own. The tree's range queries skip the node locks: every change of
// the tree's nodes holds the tree's lock, as the query does.
//
// Ownership: the tree owns its nodes; the objects it holds are shared with the caller.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "mapkit/mapview/qv_geometry.hpp"
#include "mapkit/overlay/qv_overlay_models.hpp"

class QVQuadTreeNode {
 public:
  using Object = std::shared_ptr<QVAnnotation>;

  // A capacity of 0 is taken as 1.
  QVQuadTreeNode(QVMapRect boundingBox, std::uint64_t capacity, QVMapSize minSize);
  static std::unique_ptr<QVQuadTreeNode> initWithBoundingBox(QVMapRect box, std::uint64_t capacity,
                                                             QVMapSize minSize) {
    return std::make_unique<QVQuadTreeNode>(box, capacity, minSize);
  }

  QVMapRect boundingBox() const { return m_box; }
  std::uint64_t capacity() const { return m_capacity; }
  QVMapSize minSize() const { return m_minSize; }
  const QVQuadTreeNode* northWest() const { return m_children ? &m_children[0] : nullptr; }
  const QVQuadTreeNode* northEast() const { return m_children ? &m_children[1] : nullptr; }
  const QVQuadTreeNode* southWest() const { return m_children ? &m_children[2] : nullptr; }
  const QVQuadTreeNode* southEast() const { return m_children ? &m_children[3] : nullptr; }

  // Null objects are ignored.
  void addAnnotation(const Object& object);
  void addAnnotationToChildNodes(const Object& object);
  bool removeAnnotation(const Object& object);
  bool removeAnnotation(const Object& object, CLLocationCoordinate2D oldPosition);
  bool containsAnnotation(const Object& object) const;
  // Appends every object whose point lies in `rect` (children first).
  void addAnnotationsInBoundingBox(const QVMapRect& rect, std::vector<Object>& out) const;
  void addAnnotationsInBoundingBox(const QVMapRect& rect, std::vector<const QVAnnotation*>& out) const;
  // The node's own objects (not its children's).
  std::vector<Object> annotations() const;
  std::uint64_t count() const;
  // Empties the node's own set and drops its children.
  void removeAllObjects();
  std::string description() const;

 private:
  friend class QVQuadTree;
  QVQuadTreeNode() = default;

  void init(QVMapRect box, std::uint64_t capacity, QVMapSize minSize);
  void split();
  // The first child whose rect holds `p`, or null.
  QVQuadTreeNode* childFor(QVMapPoint p) const;
  struct Held {
    Object object;
    QVMapPoint point;
  };
  // A node's own objects: up to four within the node itself (the capacity
  // of every child), more on the heap, so a range walk over small nodes
  // reads each node's memory and nothing else.
  class HeldList {
   public:
    Held* begin() { return m_big ? m_heap.data() : m_inline; }
    Held* end() { return begin() + size(); }
    const Held* begin() const { return m_big ? m_heap.data() : m_inline; }
    const Held* end() const { return begin() + size(); }
    std::size_t size() const { return m_big ? m_heap.size() : m_count; }
    void push_back(Held h);
    void erase(Held* at);
    void clear();
    // Moves every object out, leaving the list empty.
    std::vector<Held> take();

   private:
    static constexpr std::size_t kInline = 4;
    std::uint32_t m_count = 0;
    bool m_big = false;
    Held m_inline[kInline];
    std::vector<Held> m_heap;
  };
  // A rect's edges as the platform's rect tests read them (a null rect, one
  // with an infinite origin, meets and holds nothing).
  struct Window {
    double x0, y0, x1, y1;
    bool null;
    explicit Window(const QVMapRect& m) {
      const platform::ui::rect r = QVPlatformRect(m);
      null = r.is_null();
      x0 = r.min_x();
      y0 = r.min_y();
      x1 = r.max_x();
      y1 = r.max_y();
    }
    // QVMapRectIntersectsRect: an area in common, not only an edge.
    bool meets(const Window& o) const {
      if (null || o.null) return false;
      const double ax = std::max(x0, o.x0), bx = std::min(x1, o.x1);
      const double ay = std::max(y0, o.y0), by = std::min(y1, o.y1);
      return ax < bx && ay < by;
    }
    // Whether `o` lies wholly within (rect containment).
    bool holds(const Window& o) const {
      if (null || o.null) return false;
      return o.x0 >= x0 && o.x1 <= x1 && o.y0 >= y0 && o.y1 <= y1;
    }
    // QVMapRectContainsPoint: west and north edges in, east and south out.
    bool holds(QVMapPoint p) const { return !null && p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  };
  // The tree's range queries, under its lock: no node locks.
  void addAnnotationsInBoundingBoxUnderTreeLock(const QVMapRect& rect, std::vector<Object>& out) const;
  void addAnnotationsInBoundingBoxUnderTreeLock(const QVMapRect& rect, std::vector<const QVAnnotation*>& out) const;
  // The range walk. `locked`: each node's set is read under its lock (a node
  // used on its own); the tree's own queries hold the tree's lock, which
  // every change of its nodes holds too, and read without. `inside`: this
  // node's rect lies wholly in the query rect, so its children need no test
  // and a non-root leaf's objects (all within its rect) none either.
  template <class Out, class Take>
  void collect(const Window& w, bool locked, bool inside, bool root, Out& out, Take take) const;
  // Each answers whether the object was added (not held there already).
  bool place(const Object& object, QVMapPoint p);
  bool placeInChild(const Object& object, QVMapPoint p);
  bool addOwn(const Object& object, QVMapPoint p);  // under the node's lock
  bool removeOwn(const QVAnnotation* object);
  bool holdsOwn(const QVAnnotation* object) const;
  void describe(std::string& out, int depth) const;

  // What a range walk reads comes first, the rest after it.
  QVMapRect m_box;
  Window m_edges{QVMapRect{}};  // m_box's, for placing and finding objects
  std::unique_ptr<QVQuadTreeNode[]> m_children;
  // Objects held by this node and all below it: range walks skip empty
  // subtrees.
  std::atomic<std::uint64_t> m_held{0};
  HeldList m_objects;
  std::uint64_t m_capacity = 1;
  QVMapSize m_minSize;
  mutable std::mutex m_lock;
  // Identity index of m_objects once the set grows past a few objects, so a
  // node holding many objects at one place stays linear to fill.
  std::unique_ptr<std::unordered_set<const QVAnnotation*>> m_index;
};

class QVQuadTree {
 public:
  using Object = QVQuadTreeNode::Object;

  // The root over the whole world, capacity 4, minimum size 200 x 200.
  QVQuadTree();
  explicit QVQuadTree(QVMapRect boundingBox);
  static std::shared_ptr<QVQuadTree> initWithBoundingBox(QVMapRect box) {
    return std::make_shared<QVQuadTree>(box);
  }

  QVMapRect boundingBox() const;
  void addAnnotation(const Object& object);
  void addAnnotations(const std::vector<Object>& objects);
  template <class T>
  void addAnnotations(const std::vector<std::shared_ptr<T>>& objects) {
    std::lock_guard hold(m_lock);
    m_members.reserve(m_members.size() + objects.size());
    for (const auto& o : objects) add(o);
  }
  bool removeAnnotation(const Object& object);
  // Moves an object whose coordinate changed since insertion: removed from
  // where `oldPosition` leads and, only if that worked, inserted again. Null
  // objects and invalid old coordinates do nothing.
  void updateAnnotation(const Object& object, CLLocationCoordinate2D oldPosition);
  bool containsAnnotation(const Object& object) const;
  // Every object whose point lies in the rect, each once, in no order.
  std::vector<Object> annotationsInBoundingBox(const QVMapRect& rect) const;
  // The same without taking shares of the objects: `out` is cleared and
  // filled with pointers that stay valid while the tree holds the objects
  // (for a tree that no other thread changes meanwhile, such as the heat
  // map's snapshot). No reference counts are touched, so it is the fast form.
  void annotationsInBoundingBox(const QVMapRect& rect, std::vector<const QVAnnotation*>& out) const;
  // The same with, in `points`, the map point each object was placed by
  // (its coordinate when it was added), one beside each object.
  void annotationsInBoundingBox(const QVMapRect& rect, std::vector<const QVAnnotation*>& out,
                                std::vector<QVMapPoint>& points) const;
  // For a caller that keeps a value per object beside the tree (a weight,
  // say, read without touching the objects): every object once, in the order
  // the range queries give them, which holds while the tree is unchanged.
  // Empty when an object may be held twice.
  std::vector<const QVAnnotation*> objectsInQueryOrder() const;
  // The objects whose point lies in the rect as runs [begin, end) of that
  // order, in the order the other range queries give them, each with the
  // map points of its objects. False (and no run given) when an object may
  // be held twice.
  bool runsInBoundingBox(const QVMapRect& rect,
                         const std::function<void(std::uint32_t begin, std::uint32_t end, const QVMapPoint* points)>& each)
      const;
  std::uint64_t count() const;
  // A new empty root over the world rect.
  void removeAllObjects();
  std::string description() const;
  const QVQuadTreeNode* rootNode() const { return m_root.get(); }
  ~QVQuadTree();

 private:
  void add(const Object& object);  // under m_lock
  // A read-only copy of the nodes laid out for range queries: the nodes in
  // one array (four siblings side by side), every object's pointer and map
  // point in arrays where each subtree's objects lie in one run, so a node
  // lying wholly inside the query rect is copied as one run.
  struct Flat;
  // Under m_lock: the copy, made when `now` or once the queries answered
  // by walking the nodes since the last change have cost as much as making
  // it; null otherwise.
  const Flat* flat(bool now) const;
  void changed();  // under m_lock: drops the copy

  mutable std::mutex m_lock;
  std::unique_ptr<QVQuadTreeNode> m_root;
  // Every object ever added; one added again may be held by two nodes (it
  // moved in between), and from then on range queries report each once.
  std::unordered_set<const QVAnnotation*> m_members;
  bool m_mayHoldTwice = false;
  mutable std::unique_ptr<const Flat> m_flat;
  mutable std::uint64_t m_walked = 0;  // objects found by node walks since the last change
};
