#include "mapkit/overlay/qv_quad_tree.hpp"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::uint64_t kChildCapacity = 4;
constexpr QVMapSize kChildMinSize{200, 200};
// Past this many objects a node keeps an identity index beside its list.
constexpr std::size_t kIndexFrom = 16;

QVMapPoint PointOf(const QVAnnotation& object) { return QVMapPointForCoordinate(object.coordinate()); }

}  // namespace

QVQuadTreeNode::QVQuadTreeNode(QVMapRect boundingBox, std::uint64_t capacity, QVMapSize minSize) {
  init(boundingBox, capacity, minSize);
}

void QVQuadTreeNode::init(QVMapRect box, std::uint64_t capacity, QVMapSize minSize) {
  m_box = box;
  m_capacity = capacity == 0 ? 1 : capacity;
  m_minSize = minSize;
}

QVQuadTreeNode* QVQuadTreeNode::childFor(QVMapPoint p) const {
  if (!m_children) return nullptr;
  for (int i = 0; i < 4; ++i)
    if (QVMapRectContainsPoint(m_children[i].m_box, p)) return &m_children[i];
  return nullptr;
}

bool QVQuadTreeNode::holdsOwn(const QVAnnotation* object) const {
  if (m_index) return m_index->count(object) != 0;
  return std::any_of(m_objects.begin(), m_objects.end(), [&](const Held& h) { return h.object.get() == object; });
}

void QVQuadTreeNode::addOwn(const Object& object, QVMapPoint p) {
  if (holdsOwn(object.get())) return;
  m_objects.push_back({object, p});
  if (m_index) {
    m_index->insert(object.get());
  } else if (m_objects.size() > kIndexFrom) {
    m_index = std::make_unique<std::unordered_set<const QVAnnotation*>>();
    for (const auto& h : m_objects) m_index->insert(h.object.get());
  }
}

bool QVQuadTreeNode::removeOwn(const QVAnnotation* object) {
  std::lock_guard hold(m_lock);
  if (!holdsOwn(object)) return false;
  auto it = std::find_if(m_objects.begin(), m_objects.end(), [&](const Held& h) { return h.object.get() == object; });
  m_objects.erase(it);
  if (m_index) m_index->erase(object);
  return true;
}

void QVQuadTreeNode::addAnnotation(const Object& object) {
  if (object) place(object, PointOf(*object));
}

void QVQuadTreeNode::place(const Object& object, QVMapPoint p) {
  if (m_children) {
    placeInChild(object, p);
    return;
  }
  bool splitNow = false;
  std::vector<Held> moving;
  {
    std::lock_guard hold(m_lock);
    addOwn(object, p);
    splitNow = m_objects.size() > m_capacity && m_box.size.width > 2 * m_minSize.width &&
               m_box.size.height > 2 * m_minSize.height;
    if (splitNow) {
      moving.swap(m_objects);
      m_index.reset();
    }
  }
  if (!splitNow) return;
  split();
  for (const auto& h : moving) placeInChild(h.object, h.point);
}

void QVQuadTreeNode::split() {
  if (m_children) return;
  const double x = m_box.origin.x, y = m_box.origin.y;
  const double w = m_box.size.width / 2, h = m_box.size.height / 2;
  m_children.reset(new QVQuadTreeNode[4]);
  m_children[0].init(QVMapRectMake(x, y, w, h), kChildCapacity, kChildMinSize);
  m_children[1].init(QVMapRectMake(x + w, y, w, h), kChildCapacity, kChildMinSize);
  m_children[2].init(QVMapRectMake(x, y + h, w, h), kChildCapacity, kChildMinSize);
  m_children[3].init(QVMapRectMake(x + w, y + h, w, h), kChildCapacity, kChildMinSize);
}

void QVQuadTreeNode::addAnnotationToChildNodes(const Object& object) {
  if (object) placeInChild(object, PointOf(*object));
}

void QVQuadTreeNode::placeInChild(const Object& object, QVMapPoint p) {
  split();
  if (QVQuadTreeNode* child = childFor(p)) {
    child->place(object, p);
    return;
  }
  std::lock_guard hold(m_lock);
  addOwn(object, p);
}

bool QVQuadTreeNode::removeAnnotation(const Object& object) {
  if (!object) return false;
  return removeAnnotation(object, object->coordinate());
}

bool QVQuadTreeNode::removeAnnotation(const Object& object, CLLocationCoordinate2D oldPosition) {
  if (!object) return false;
  const QVMapPoint p = QVMapPointForCoordinate(oldPosition);
  QVQuadTreeNode* node = this;
  while (QVQuadTreeNode* child = node->childFor(p)) node = child;
  return node->removeOwn(object.get());
}

bool QVQuadTreeNode::containsAnnotation(const Object& object) const {
  if (!object) return false;
  const QVMapPoint p = PointOf(*object);
  const QVQuadTreeNode* node = this;
  while (const QVQuadTreeNode* child = node->childFor(p)) node = child;
  std::lock_guard hold(node->m_lock);
  return node->holdsOwn(object.get());
}

namespace {

template <class Out, class Node, class Take>
void Collect(const Node& node, const QVMapRect& rect, Out& out, Take take) {
  node.forEachChild([&](const Node& child) {
    if (QVMapRectIntersectsRect(child.boundingBox(), rect)) Collect(child, rect, out, take);
  });
  const platform::ui::rect r = QVPlatformRect(rect);  // QVMapRectContainsPoint's test
  node.forEachOwn([&](const auto& h) {
    if (r.contains({h.point.x, h.point.y})) out.push_back(take(h));
  });
}

}  // namespace

void QVQuadTreeNode::addAnnotationsInBoundingBox(const QVMapRect& rect, std::vector<Object>& out) const {
  Collect(*this, rect, out, [](const Held& h) { return h.object; });
}

void QVQuadTreeNode::addAnnotationsInBoundingBox(const QVMapRect& rect, std::vector<const QVAnnotation*>& out) const {
  Collect(*this, rect, out, [](const Held& h) { return static_cast<const QVAnnotation*>(h.object.get()); });
}

std::vector<QVQuadTreeNode::Object> QVQuadTreeNode::annotations() const {
  std::lock_guard hold(m_lock);
  std::vector<Object> out;
  out.reserve(m_objects.size());
  for (const auto& h : m_objects) out.push_back(h.object);
  return out;
}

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
}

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

QVQuadTree::QVQuadTree() : QVQuadTree(QVMapRectWorld) {}

QVQuadTree::QVQuadTree(QVMapRect boundingBox)
    : m_root(std::make_unique<QVQuadTreeNode>(boundingBox, kChildCapacity, kChildMinSize)) {}

QVMapRect QVQuadTree::boundingBox() const {
  std::lock_guard hold(m_lock);
  return m_root ? m_root->boundingBox() : QVMapRectZero;
}

void QVQuadTree::add(const Object& object) {
  if (!object) return;
  if (!m_members.insert(object.get()).second) m_mayHoldTwice = true;
  m_root->addAnnotation(object);
}

void QVQuadTree::addAnnotation(const Object& object) {
  std::lock_guard hold(m_lock);
  add(object);
}

void QVQuadTree::addAnnotations(const std::vector<Object>& objects) {
  std::lock_guard hold(m_lock);
  for (const auto& o : objects) add(o);
}

bool QVQuadTree::removeAnnotation(const Object& object) {
  std::lock_guard hold(m_lock);
  return m_root->removeAnnotation(object);
}

void QVQuadTree::updateAnnotation(const Object& object, CLLocationCoordinate2D oldPosition) {
  if (!object || !CLLocationCoordinate2DIsValid(oldPosition)) return;
  std::lock_guard hold(m_lock);
  if (m_root->removeAnnotation(object, oldPosition)) m_root->addAnnotation(object);
}

bool QVQuadTree::containsAnnotation(const Object& object) const {
  std::lock_guard hold(m_lock);
  return m_root->containsAnnotation(object);
}

std::vector<QVQuadTree::Object> QVQuadTree::annotationsInBoundingBox(const QVMapRect& rect) const {
  std::vector<Object> out;
  {
    std::lock_guard hold(m_lock);
    m_root->addAnnotationsInBoundingBox(rect, out);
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
  m_root->addAnnotationsInBoundingBox(rect, out);
  if (!m_mayHoldTwice) return;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::uint64_t QVQuadTree::count() const {
  std::lock_guard hold(m_lock);
  return m_root->count();
}

void QVQuadTree::removeAllObjects() {
  std::lock_guard hold(m_lock);
  m_root = std::make_unique<QVQuadTreeNode>(QVMapRectWorld, kChildCapacity, kChildMinSize);
  m_members.clear();
  m_mayHoldTwice = false;
}

std::string QVQuadTree::description() const {
  std::lock_guard hold(m_lock);
  return "count " + std::to_string(m_root->count()) + "\n" + m_root->description();
}
