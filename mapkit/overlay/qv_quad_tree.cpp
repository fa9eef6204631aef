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
  return std::any_of(m_objects.begin(), m_objects.end(), [&](const Object& o) { return o.get() == object; });
}

void QVQuadTreeNode::addOwn(const Object& object) {
  if (holdsOwn(object.get())) return;
  m_objects.push_back(object);
  if (m_index) {
    m_index->insert(object.get());
  } else if (m_objects.size() > kIndexFrom) {
    m_index = std::make_unique<std::unordered_set<const QVAnnotation*>>();
    for (const auto& o : m_objects) m_index->insert(o.get());
  }
}

bool QVQuadTreeNode::removeOwn(const QVAnnotation* object) {
  std::lock_guard hold(m_lock);
  if (!holdsOwn(object)) return false;
  auto it = std::find_if(m_objects.begin(), m_objects.end(), [&](const Object& o) { return o.get() == object; });
  m_objects.erase(it);
  if (m_index) m_index->erase(object);
  return true;
}

void QVQuadTreeNode::addAnnotation(const Object& object) {
  if (!object) return;
  if (m_children) {
    addAnnotationToChildNodes(object);
    return;
  }
  bool splitNow = false;
  std::vector<Object> moving;
  {
    std::lock_guard hold(m_lock);
    addOwn(object);
    splitNow = m_objects.size() > m_capacity && m_box.size.width > 2 * m_minSize.width &&
               m_box.size.height > 2 * m_minSize.height;
    if (splitNow) {
      moving.swap(m_objects);
      m_index.reset();
    }
  }
  if (!splitNow) return;
  split();
  for (const auto& o : moving) addAnnotationToChildNodes(o);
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
  if (!object) return;
  split();
  if (QVQuadTreeNode* child = childFor(PointOf(*object))) {
    child->addAnnotation(object);
    return;
  }
  std::lock_guard hold(m_lock);
  addOwn(object);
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

void QVQuadTreeNode::addAnnotationsInBoundingBox(const QVMapRect& rect, std::vector<Object>& out) const {
  if (m_children)
    for (int i = 0; i < 4; ++i)
      if (QVMapRectIntersectsRect(m_children[i].m_box, rect)) m_children[i].addAnnotationsInBoundingBox(rect, out);
  std::lock_guard hold(m_lock);
  for (const auto& o : m_objects)
    if (QVMapRectContainsPoint(rect, PointOf(*o))) out.push_back(o);
}

std::vector<QVQuadTreeNode::Object> QVQuadTreeNode::annotations() const {
  std::lock_guard hold(m_lock);
  return m_objects;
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

void QVQuadTree::addAnnotation(const Object& object) {
  std::lock_guard hold(m_lock);
  m_root->addAnnotation(object);
}

void QVQuadTree::addAnnotations(const std::vector<Object>& objects) {
  std::lock_guard hold(m_lock);
  for (const auto& o : objects) m_root->addAnnotation(o);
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
  }
  // An object moved and added again is held by two nodes: report it once.
  std::sort(out.begin(), out.end(), [](const Object& a, const Object& b) { return a.get() < b.get(); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::uint64_t QVQuadTree::count() const {
  std::lock_guard hold(m_lock);
  return m_root->count();
}

void QVQuadTree::removeAllObjects() {
  std::lock_guard hold(m_lock);
  m_root = std::make_unique<QVQuadTreeNode>(QVMapRectWorld, kChildCapacity, kChildMinSize);
}

std::string QVQuadTree::description() const {
  std::lock_guard hold(m_lock);
  return "count " + std::to_string(m_root->count()) + "\n" + m_root->description();
}
