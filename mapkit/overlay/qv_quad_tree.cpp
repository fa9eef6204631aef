/*
 * Sorts shared objects into nested quarter rects by projected map point and answers rect queries
 * over them. An insertion descends to the child whose rect holds the point, splits a full leaf on
 * the way, and raises each node's held count as the recursion returns. Removal and lookup take the
 * same path through childFor, so both depend on it giving the same answer for the same point.
 * Range queries walk the nodes or, after enough walking, an array copy laid out in the same order.
 * The tree's methods take its lock once and then call the nodes, and each change must drop the
 * copy because the copy points into the nodes' lists.
 */
#include "mapkit/overlay/qv_quad_tree.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr std::uint64_t kChildCapacity = 4;
constexpr QVMapSize kChildMinSize{200, 200};
// Past this many objects a node keeps an identity index beside its list.
constexpr std::size_t kIndexFrom = 16;

QVMapPoint PointOf(const QVAnnotation& object) { return QVMapPointForCoordinate(object.coordinate()); }

}  // namespace

// The first four objects go into the inline slots. The fifth moves all of them to the heap, with
// room reserved for eight, and the list stays there until clear() or take(), even if erasures
// bring it back under four.
void QVQuadTreeNode::HeldList::push_back(Held h) {
  if (!m_big && m_count < kInline) {
    m_inline[m_count++] = std::move(h);
    return;
  }
  if (!m_big) {
    m_heap.reserve(2 * kInline);
    for (std::size_t i = 0; i < m_count; ++i) m_heap.push_back(std::exchange(m_inline[i], Held{}));
    m_count = 0;
    m_big = true;
  }
  m_heap.push_back(std::move(h));
}

// `at` must point into this list. The later objects shift down by one, so the order of the rest is
// kept.
void QVQuadTreeNode::HeldList::erase(Held* at) {
  if (m_big) {
    m_heap.erase(m_heap.begin() + (at - m_heap.data()));
    return;
  }
  for (Held* p = at; p + 1 < m_inline + m_count; ++p) *p = std::move(p[1]);
  // The last slot has been moved from or is the erased one itself; resetting it lets go of any
  // share it still holds.
  m_inline[--m_count] = Held{};
}

void QVQuadTreeNode::HeldList::clear() {
  for (std::size_t i = 0; i < m_count; ++i) m_inline[i] = Held{};
  m_count = 0;
  m_heap.clear();
  m_heap.shrink_to_fit();
  m_big = false;
}

// Resets m_big as well as the count, so begin() reads the inline slots again and the list can be
// refilled at once.
std::vector<QVQuadTreeNode::Held> QVQuadTreeNode::HeldList::take() {
  std::vector<Held> out;
  if (m_big) {
    out.swap(m_heap);
  } else {
    out.reserve(m_count);
    for (std::size_t i = 0; i < m_count; ++i) out.push_back(std::exchange(m_inline[i], Held{}));
  }
  m_count = 0;
  m_big = false;
  return out;
}

QVQuadTreeNode::QVQuadTreeNode(QVMapRect boundingBox, std::uint64_t capacity, QVMapSize minSize) {
  init(boundingBox, capacity, minSize);
}

// Kept apart from the constructor because split() default-constructs its four children as an array
// and sets each one up afterwards. m_edges must always be derived from the same box as m_box,
// since placing and finding read the edges.
void QVQuadTreeNode::init(QVMapRect box, std::uint64_t capacity, QVMapSize minSize) {
  m_box = box;
  m_edges = Window(box);
  m_capacity = capacity == 0 ? 1 : capacity;
  m_minSize = minSize;
}

QVQuadTreeNode* QVQuadTreeNode::childFor(QVMapPoint p) const {
  if (!m_children) return nullptr;
  // The children's rects do not overlap, so the one on p's side of the
  // lines split() cut along is the only one that can hold p: it is tried
  // first, and all four only when it does not.
  const double x = m_box.origin.x + m_box.size.width / 2, y = m_box.origin.y + m_box.size.height / 2;
  // The index matches the order split() fills: 1 for the east half plus 2 for the south half. In a
  // 400 x 400 box at the origin, (250, 100) gives 1 + 0 = 1, the north-east child.
  QVQuadTreeNode* guess = &m_children[(p.x >= x ? 1 : 0) + (p.y >= y ? 2 : 0)];
  // The guess only compares against the middle lines, so a point outside the whole box also gets
  // one; this test is what turns it down.
  if (guess->m_edges.holds(p)) return guess;
  for (int i = 0; i < 4; ++i)
    if (m_children[i].m_edges.holds(p)) return &m_children[i];
  return nullptr;
}

// Reads m_objects and m_index without locking, so the caller holds m_lock. The scan covers at most
// a short list; once the index exists it answers alone and must match the list exactly.
bool QVQuadTreeNode::holdsOwn(const QVAnnotation* object) const {
  if (m_index) return m_index->count(object) != 0;
  return std::any_of(m_objects.begin(), m_objects.end(), [&](const Held& h) { return h.object.get() == object; });
}

// Refuses an object already held here, compared by address, even if `p` differs from the point it
// was placed by.
bool QVQuadTreeNode::addOwn(const Object& object, QVMapPoint p) {
  if (holdsOwn(object.get())) return false;
  m_objects.push_back({object, p});
  if (m_index) {
    m_index->insert(object.get());
  } else if (m_objects.size() > kIndexFrom) {
    // Built when the 17th object arrives. That object is already in the list, so the loop below
    // indexes it too. The index then stays, even if removals shrink the list again.
    m_index = std::make_unique<std::unordered_set<const QVAnnotation*>>();
    for (const auto& h : m_objects) m_index->insert(h.object.get());
  }
  return true;
}

// Takes the lock itself, unlike addOwn, so it must not be called with m_lock held.
bool QVQuadTreeNode::removeOwn(const QVAnnotation* object) {
  std::lock_guard hold(m_lock);
  if (!holdsOwn(object)) return false;
  // Cannot come back as end(): holdsOwn has just found the object under the same lock.
  Held* it = std::find_if(m_objects.begin(), m_objects.end(), [&](const Held& h) { return h.object.get() == object; });
  m_objects.erase(it);
  if (m_index) m_index->erase(object);
  return true;
}

void QVQuadTreeNode::addAnnotation(const Object& object) {
  if (object) place(object, PointOf(*object));
}

// The result travels back up the recursion, and each node on the path raises m_held only when the
// object was really added. A refused duplicate therefore leaves all counts as they were.
bool QVQuadTreeNode::place(const Object& object, QVMapPoint p) {
  if (m_children) {
    const bool added = placeInChild(object, p);
    if (added) m_held.fetch_add(1, std::memory_order_relaxed);
    return added;
  }
  bool splitNow = false;
  std::vector<Held> moving;
  {
    std::lock_guard hold(m_lock);
    if (!addOwn(object, p)) return false;
    m_held.fetch_add(1, std::memory_order_relaxed);
    // Both comparisons are strict. With capacity 4 and a minimum of 200, the fifth object splits a
    // 500 x 500 node into 250 x 250 children, but a 400 x 400 node keeps growing its list instead.
    // This also ends the recursion when many objects share one point and all land in the same
    // child each time.
    splitNow = m_objects.size() > m_capacity && m_box.size.width > 2 * m_minSize.width &&
               m_box.size.height > 2 * m_minSize.height;
    if (splitNow) {
      // The objects are taken out under the lock but handed on after it is released, because
      // placeInChild may lock this same node again and the mutex is not recursive.
      moving = m_objects.take();
      // A stale index would still name the objects just taken out, and addOwn would then refuse
      // one that no child holds and that has to come back to this node.
      m_index.reset();
    }
  }
  if (!splitNow) return true;
  split();
  // They stay in this node's subtree: its count of held objects is kept.
  for (const auto& h : moving) placeInChild(h.object, h.point);
  return true;
}

// Does nothing on a node that already has children, so placeInChild can call it every time.
void QVQuadTreeNode::split() {
  if (m_children) return;
  const double x = m_box.origin.x, y = m_box.origin.y;
  const double w = m_box.size.width / 2, h = m_box.size.height / 2;
  // Plain new is used since the default constructor is private and std::make_unique could not
  // reach it.
  m_children.reset(new QVQuadTreeNode[4]);
  // The order is fixed: childFor computes its index from it and northWest() to southEast() read
  // it. Neighbours share the middle edge, which belongs to the east or south child alone, because
  // a rect leaves out its own east and south edges.
  m_children[0].init(QVMapRectMake(x, y, w, h), kChildCapacity, kChildMinSize);
  m_children[1].init(QVMapRectMake(x + w, y, w, h), kChildCapacity, kChildMinSize);
  m_children[2].init(QVMapRectMake(x, y + h, w, h), kChildCapacity, kChildMinSize);
  m_children[3].init(QVMapRectMake(x + w, y + h, w, h), kChildCapacity, kChildMinSize);
}

// Splits a leaf however few objects it holds. The count is raised here because placeInChild leaves
// this node's m_held to its caller.
void QVQuadTreeNode::addAnnotationToChildNodes(const Object& object) {
  if (object && placeInChild(object, PointOf(*object))) m_held.fetch_add(1, std::memory_order_relaxed);
}

// Falls back to this node's own list when no child holds the point. It does not touch this node's
// m_held: place() adds one for a new object, while objects moved down by a split are counted
// already.
bool QVQuadTreeNode::placeInChild(const Object& object, QVMapPoint p) {
  split();
  if (QVQuadTreeNode* child = childFor(p)) return child->place(object, p);
  std::lock_guard hold(m_lock);
  return addOwn(object, p);
}

bool QVQuadTreeNode::removeAnnotation(const Object& object) {
  if (!object) return false;
  return removeAnnotation(object, object->coordinate());
}

// Only the deepest node on the path of `oldPosition` is searched. If the object was placed by a
// point leading elsewhere, the answer is false and nothing changes. Emptied children are not
// merged back into their parent.
bool QVQuadTreeNode::removeAnnotation(const Object& object, CLLocationCoordinate2D oldPosition) {
  if (!object) return false;
  const QVMapPoint p = QVMapPointForCoordinate(oldPosition);
  QVQuadTreeNode* node = this;
  while (QVQuadTreeNode* child = node->childFor(p)) node = child;
  if (!node->removeOwn(object.get())) return false;
  // One fewer held along the path down.
  for (QVQuadTreeNode* n = this;; n = n->childFor(p)) {
    // Runs only after the removal has succeeded, and follows the same childFor steps from this
    // node down to the one that held the object, both included.
    n->m_held.fetch_sub(1, std::memory_order_relaxed);
    if (n == node) break;
  }
  return true;
}

// Descends by the object's present coordinate and locks just the node where the path ends.
bool QVQuadTreeNode::containsAnnotation(const Object& object) const {
  if (!object) return false;
  const QVMapPoint p = PointOf(*object);
  const QVQuadTreeNode* node = this;
  while (const QVQuadTreeNode* child = node->childFor(p)) node = child;
  std::lock_guard hold(node->m_lock);
  return node->holdsOwn(object.get());
}

// Reports the children's objects before the node's own. Flat::copy lays its arrays out in the same
// order, so a change of order here has to be made there too.
template <class Out, class Take>
void QVQuadTreeNode::collect(const Window& w, bool locked, bool inside, bool root, Out& out, Take take) const {
  if (m_children) {
    for (int i = 0; i < 4; ++i) {
      const QVQuadTreeNode& child = m_children[i];
      if (child.m_held.load(std::memory_order_relaxed) == 0) continue;  // nothing below
      if (inside) {
        child.collect(w, locked, true, false, out, take);
        continue;
      }
      // A child that merely touches the query rect along an edge is skipped. One lying wholly
      // within it passes `inside` down, which spares its descendants the rect tests.
      if (w.meets(child.m_edges)) child.collect(w, locked, w.holds(child.m_edges), false, out, take);
    }
  }
  // Objects a split node or the root holds itself may lie outside its rect:
  // those are always tested.
  const bool all = inside && !root && !m_children;
  auto own = [&] {
    if (all) {
      for (const Held& h : m_objects) out.push_back(take(h));
    } else {
      for (const Held& h : m_objects)
        if (w.holds(h.point)) out.push_back(take(h));
    }
  };
  // The lock covers only this node's own list. The children were visited before it was taken, so a
  // walk never holds two node locks at once.
  if (locked) {
    std::lock_guard hold(m_lock);
    own();
  } else {
    own();
  }
}

namespace {

// What a walk puts out for each held object: a share, which raises its reference count, or the
// bare pointer, which does not.
const auto kTakeShare = [](const auto& h) { return h.object; };
const auto kTakePointer = [](const auto& h) { return static_cast<const QVAnnotation*>(h.object.get()); };

}  // namespace

// The starting node is passed as root and not inside, and its rect is never compared with the
// query. Objects it holds outside its own rect are therefore still found, by their points.
void QVQuadTreeNode::addAnnotationsInBoundingBox(const QVMapRect& rect, std::vector<Object>& out) const {
  const Window w(rect);
  collect(w, true, false, true, out, kTakeShare);
}

void QVQuadTreeNode::addAnnotationsInBoundingBox(const QVMapRect& rect, std::vector<const QVAnnotation*>& out) const {
  const Window w(rect);
  collect(w, true, false, true, out, kTakePointer);
}

// The caller must hold the tree's lock; with `locked` false nothing else keeps the lists still
// during the walk.
void QVQuadTreeNode::addAnnotationsInBoundingBoxUnderTreeLock(const QVMapRect& rect, std::vector<Object>& out) const {
  const Window w(rect);
  collect(w, false, false, true, out, kTakeShare);
}

void QVQuadTreeNode::addAnnotationsInBoundingBoxUnderTreeLock(const QVMapRect& rect,
                                                              std::vector<const QVAnnotation*>& out) const {
  const Window w(rect);
  collect(w, false, false, true, out, kTakePointer);
}

std::vector<QVQuadTreeNode::Object> QVQuadTreeNode::annotations() const {
  std::lock_guard hold(m_lock);
  std::vector<Object> out;
  out.reserve(m_objects.size());
  for (const auto& h : m_objects) out.push_back(h.object);
  return out;
}

// Adds up the actual lists instead of reading m_held. An object held by two nodes counts twice.
std::uint64_t QVQuadTreeNode::count() const {
  std::uint64_t n;
  {
    std::lock_guard hold(m_lock);
    n = m_objects.size();
  }
  if (m_children)
    for (int i = 0; i < 4; ++i) n += m_children[i].count();
  return n;
}

void QVQuadTreeNode::removeAllObjects() {
  {
    std::lock_guard hold(m_lock);
    m_objects.clear();
    m_index.reset();
  }
  m_children.reset();
  m_held.store(0, std::memory_order_relaxed);
}

// Prints a node before its children, the reverse of the order in which range walks report them.
void QVQuadTreeNode::describe(std::string& out, int depth) const {
  char line[160];
  {
    std::lock_guard hold(m_lock);
    std::snprintf(line, sizeof line, "%*s(%.0f, %.0f, %.0f x %.0f): %zu objects\n", depth * 2, "", m_box.origin.x,
                  m_box.origin.y, m_box.size.width, m_box.size.height, m_objects.size());
  }
  out += line;
  if (m_children)
    for (int i = 0; i < 4; ++i) m_children[i].describe(out, depth + 1);
}

std::string QVQuadTreeNode::description() const {
  std::string out;
  describe(out, 0);
  return out;
}

// The flat copy. Objects are laid out as the node walk reports them (a
// node's children first, then its own objects), so each subtree's objects
// are one run [begin, end) ending with the node's own [own, end), and a
// query over the copy reports the same objects in the same order as one
// over the nodes.
struct QVQuadTree::Flat {
  struct Node {
    QVQuadTreeNode::Window box;
    std::uint32_t children = 0;  // index of the north-west child; 0: a leaf (the root is no child)
    std::uint32_t begin = 0, own = 0, end = 0;
    // No split node in this subtree holds objects itself (those may lie
    // outside their node's rect, so they are always tested).
    bool plain = true;
  };
  std::vector<Node> nodes;
  std::vector<const QVAnnotation*> objects;
  std::vector<const Object*> shares;  // into the nodes' lists, valid until the next change
  std::vector<QVMapPoint> points;

  explicit Flat(const QVQuadTreeNode& root) {
    // Every object in the tree is counted in the root's m_held, including those the root holds
    // itself, so the three arrays get their full size up front.
    const std::uint64_t held = root.m_held.load(std::memory_order_relaxed);
    objects.reserve(held);
    shares.reserve(held);
    points.reserve(held);
    // The root takes index 0 before anything else, so no child can have that index and 0 is free
    // to mark a leaf.
    nodes.push_back({root.m_edges});
    copy(root, 0);
  }

  // Fills in nodes[at], which the caller has already appended. Suppose the four children hold 2,
  // 0, 1 and 0 objects and the split node one of its own, with nothing copied before: begin is 0,
  // own 3, end 4, and the node is not plain.
  void copy(const QVQuadTreeNode& n, std::uint32_t at) {
    const auto begin = static_cast<std::uint32_t>(objects.size());
    bool plain = true;
    if (n.m_children) {
      const auto first = static_cast<std::uint32_t>(nodes.size());
      // All four siblings are appended before any of them is descended into; otherwise their own
      // children would come between them and `children + i` would miss.
      for (int i = 0; i < 4; ++i) nodes.push_back({n.m_children[i].m_edges});
      for (std::uint32_t i = 0; i < 4; ++i) {
        copy(n.m_children[i], first + i);
        plain = plain && nodes[first + i].plain;
      }
      nodes[at].children = first;
    }
    const auto own = static_cast<std::uint32_t>(objects.size());
    for (const QVQuadTreeNode::Held& h : n.m_objects) {
      objects.push_back(h.object.get());
      shares.push_back(&h.object);
      points.push_back(h.point);
    }
    // The reference is taken only now because the recursion above appends to `nodes`, which may
    // reallocate and leave an earlier reference dangling.
    Node& node = nodes[at];
    node.begin = begin;
    node.own = own;
    node.end = static_cast<std::uint32_t>(objects.size());
    // A leaf is always plain. A split node is plain only if all its children are and it holds
    // nothing itself.
    node.plain = plain && (!n.m_children || node.own == node.end);
  }

  // The node walk's rules over the copy: whole runs for nodes inside the
  // rect, each object tested elsewhere. `run(b, e)` takes objects [b, e).
  template <class Run>
  void walk(std::uint32_t at, const QVQuadTreeNode::Window& w, bool inside, bool root, Run& run) const {
    const Node& n = nodes[at];
    // One run covers the subtree without testing a point. The root is left out because its own
    // objects may lie outside its rect.
    if (inside && !root && n.plain) {
      run(n.begin, n.end);
      return;
    }
    if (n.children) {
      for (std::uint32_t i = n.children; i < n.children + 4; ++i) {
        const Node& c = nodes[i];
        if (c.begin == c.end) continue;  // nothing below
        if (inside)
          walk(i, w, true, false, run);
        else if (w.meets(c.box))
          walk(i, w, w.holds(c.box), false, run);
      }
    }
    if (inside && !root && !n.children) {
      run(n.own, n.end);
      return;
    }
    // Runs of consecutive objects inside the rect.
    std::uint32_t from = n.own;
    // With four own objects from index 0, of which only index 2 lies outside, this gives run(0, 2)
    // and sets `from` to 3; the call after the loop gives run(3, 4). The `from < k` test keeps
    // empty runs from being reported.
    for (std::uint32_t k = n.own; k < n.end; ++k) {
      if (w.holds(points[k])) continue;
      if (from < k) run(from, k);
      from = k + 1;
    }
    if (from < n.end) run(from, n.end);
  }
  template <class Run>
  void query(const QVMapRect& rect, Run run) const {
    const QVQuadTreeNode::Window w(rect);
    walk(0, w, false, true, run);
  }
};

// Defined here, where Flat is complete, as the unique_ptr to it needs the full type to delete it.
QVQuadTree::~QVQuadTree() = default;

// With 1000 members the threshold is 2024. Queries finding 99 objects each add 100 to m_walked, so
// 21 of them reach 2100 and the next one makes the copy. The pointer is good only while m_lock is
// held, since any change drops the copy.
const QVQuadTree::Flat* QVQuadTree::flat(bool now) const {
  if (!m_flat && (now || m_walked >= m_members.size() + 1024)) m_flat = std::make_unique<const Flat>(*m_root);
  return m_flat.get();
}

// Must be called before the lock is released after any change to the nodes: the copy's `shares`
// point into their lists. Walking then has to pay for a new copy from zero.
void QVQuadTree::changed() {
  m_flat.reset();
  m_walked = 0;
}

QVQuadTree::QVQuadTree() : QVQuadTree(QVMapRectWorld) {}

QVQuadTree::QVQuadTree(QVMapRect boundingBox)
    : m_root(std::make_unique<QVQuadTreeNode>(boundingBox, kChildCapacity, kChildMinSize)) {}

QVMapRect QVQuadTree::boundingBox() const {
  std::lock_guard hold(m_lock);
  return m_root ? m_root->boundingBox() : QVMapRectZero;
}

void QVQuadTree::add(const Object& object) {
  if (!object) return;
  changed();
  // Addresses stay in m_members after a removal, so adding a removed object again also sets the
  // flag. That costs some needless deduplication but never misses a double. The pointers are only
  // compared, not followed.
  if (!m_members.insert(object.get()).second) m_mayHoldTwice = true;
  m_root->addAnnotation(object);
}

void QVQuadTree::addAnnotation(const Object& object) {
  std::lock_guard hold(m_lock);
  add(object);
}

void QVQuadTree::addAnnotations(const std::vector<Object>& objects) {
  // Locked once for the whole batch; add() is called instead of addAnnotation() because m_lock is
  // not recursive.
  std::lock_guard hold(m_lock);
  m_members.reserve(m_members.size() + objects.size());
  for (const auto& o : objects) add(o);
}

bool QVQuadTree::removeAnnotation(const Object& object) {
  std::lock_guard hold(m_lock);
  if (!m_root->removeAnnotation(object)) return false;
  changed();
  return true;
}

void QVQuadTree::updateAnnotation(const Object& object, CLLocationCoordinate2D oldPosition) {
  if (!object || !CLLocationCoordinate2DIsValid(oldPosition)) return;
  std::lock_guard hold(m_lock);
  if (!m_root->removeAnnotation(object, oldPosition)) return;
  changed();
  // Goes straight to the root and not through add(), which would find the object in m_members and
  // set m_mayHoldTwice although it is held only once. The object's new coordinate decides where it
  // lands.
  m_root->addAnnotation(object);
}

bool QVQuadTree::containsAnnotation(const Object& object) const {
  std::lock_guard hold(m_lock);
  return m_root->containsAnnotation(object);
}

std::vector<QVQuadTree::Object> QVQuadTree::annotationsInBoundingBox(const QVMapRect& rect) const {
  std::vector<Object> out;
  {
    std::lock_guard hold(m_lock);
    if (const Flat* f = flat(false)) {
      f->query(rect, [&](std::uint32_t b, std::uint32_t e) {
        for (std::uint32_t k = b; k < e; ++k) out.push_back(*f->shares[k]);
      });
    } else {
      m_root->addAnnotationsInBoundingBoxUnderTreeLock(rect, out);
      // The extra one makes queries that find nothing count towards the copy as well.
      m_walked += out.size() + 1;
    }
    // The flag is read under the lock, while the sorting below runs after its release, on the
    // caller's own shares.
    if (!m_mayHoldTwice) return out;
  }
  // An object moved and added again is held by two nodes: report it once.
  std::sort(out.begin(), out.end(), [](const Object& a, const Object& b) { return a.get() < b.get(); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void QVQuadTree::annotationsInBoundingBox(const QVMapRect& rect, std::vector<const QVAnnotation*>& out) const {
  out.clear();
  std::lock_guard hold(m_lock);
  if (const Flat* f = flat(false)) {
    f->query(rect, [&](std::uint32_t b, std::uint32_t e) {
      out.insert(out.end(), f->objects.begin() + b, f->objects.begin() + e);
    });
  } else {
    m_root->addAnnotationsInBoundingBoxUnderTreeLock(rect, out);
    m_walked += out.size() + 1;
  }
  if (!m_mayHoldTwice) return;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void QVQuadTree::annotationsInBoundingBox(const QVMapRect& rect, std::vector<const QVAnnotation*>& out,
                                          std::vector<QVMapPoint>& points) const {
  out.clear();
  points.clear();
  std::lock_guard hold(m_lock);
  // The copy is made at once if there is none, since the node walk hands out objects but not their
  // points.
  const Flat* f = flat(true);
  f->query(rect, [&](std::uint32_t b, std::uint32_t e) {
    out.insert(out.end(), f->objects.begin() + b, f->objects.begin() + e);
    points.insert(points.end(), f->points.begin() + b, f->points.begin() + e);
  });
  if (!m_mayHoldTwice) return;
  // Once each, the first place an object was found.
  std::unordered_set<const QVAnnotation*> seen;
  // Compacts both arrays in place and keeps each point beside its object, which sorting the
  // pointers alone would not. `kept` never passes `i`, so no unread entry is overwritten: A, B, A,
  // C becomes A, B, C with A's first point.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (seen.insert(out[i]).second) out[kept] = out[i], points[kept++] = points[i];
  out.resize(kept);
  points.resize(kept);
}

// Position k in the result is the index k that runsInBoundingBox reports, as both come from the
// same copy.
std::vector<const QVAnnotation*> QVQuadTree::objectsInQueryOrder() const {
  std::lock_guard hold(m_lock);
  if (m_mayHoldTwice) return {};
  return flat(true)->objects;
}

bool QVQuadTree::runsInBoundingBox(
    const QVMapRect& rect, const std::function<void(std::uint32_t, std::uint32_t, const QVMapPoint*)>& each) const {
  std::lock_guard hold(m_lock);
  if (m_mayHoldTwice) return false;
  const Flat* f = flat(true);
  // `each` is called with m_lock held, so it must not call back into the tree's locking methods.
  // The pointer it gets is to the point of object `b`, not to the start of the array.
  f->query(rect, [&](std::uint32_t b, std::uint32_t e) { each(b, e, f->points.data() + b); });
  return true;
}

std::uint64_t QVQuadTree::count() const {
  std::lock_guard hold(m_lock);
  return m_root->count();
}

void QVQuadTree::removeAllObjects() {
  std::lock_guard hold(m_lock);
  // Dropped before the old root is destroyed, so the copy does not outlive the lists it points
  // into.
  changed();
  m_root = std::make_unique<QVQuadTreeNode>(QVMapRectWorld, kChildCapacity, kChildMinSize);
  m_members.clear();
  // Nothing else clears this flag; until the tree is emptied, a single repeated add keeps
  // objectsInQueryOrder() and runsInBoundingBox() from giving results.
  m_mayHoldTwice = false;
}

std::string QVQuadTree::description() const {
  std::lock_guard hold(m_lock);
  // Asks the root for both parts, as the tree's own count() would try to take m_lock a second
  // time.
  return "count " + std::to_string(m_root->count()) + "\n" + m_root->description();
}
