/*
 * Checks the reference-counting smart pointer by reading use_count at every change of ownership
 * and counting destructor runs. Base tallies its destructions in a static counter, which the tests
 * set to zero first because it is shared between them. Derived owns a vector, so deleting through
 * a Base pointer has to reach the derived part as well. The last test covers pointees built by
 * makeSmartPointer, whose block must outlive the pointer that made it.
 */
#include "mapengine/base/containers/telvoran_smart_pointer.hpp"

#include "mapengine/base/containers/telvoran_vector.hpp"

#include <gtest/gtest.h>

#include <new>

namespace {

struct Base {
  static int destroyed;
  virtual ~Base() { ++destroyed; }
};
int Base::destroyed = 0;
struct Derived : Base {
  telvoran::vector<int> values;
};

}  // namespace

TEST(TelvoranSmartPointer, SharesOneCountAndDeletesWithTheLastReference) {
  Base::destroyed = 0;
  {
    telvoran::SmartPointer<Base> a(new Derived);
    static_cast<Derived*>(a.get())->values.push_back(1);
    telvoran::SmartPointer<Base> b(a);
    EXPECT_EQ(a.use_count(), 2);
    telvoran::SmartPointer<Base> c;
    EXPECT_EQ(c.use_count(), 1);  // a null pointee has a count too
    // Assignment drops c's count on the null pointee and joins the shared one, so three owners
    // remain until c is reset.
    c = b;
    EXPECT_EQ(a.use_count(), 3);
    c.reset(nullptr);
    EXPECT_EQ(a.use_count(), 2);
    EXPECT_EQ(c.use_count(), 1);
    EXPECT_EQ(Base::destroyed, 0);
  }
  EXPECT_EQ(Base::destroyed, 1);
}

// An owner that hands its reference on is let go without a release: the
// pointer that took it over holds the only reference.
TEST(TelvoranSmartPointer, TakenOverReferenceKeepsTheCountAndEndsThePointee) {
  Base::destroyed = 0;
  alignas(telvoran::SmartPointer<Base>) unsigned char slot[sizeof(telvoran::SmartPointer<Base>)];
  // Placement new keeps the destructor from running by itself at scope end. That matters because
  // takeOver moves the reference without raising the count; destroying owner as well would release
  // it a second time.
  auto* owner = new (slot) telvoran::SmartPointer<Base>(new Derived);
  {
    const telvoran::SmartPointer<Base> taken = telvoran::SmartPointer<Base>::takeOver(*owner);
    EXPECT_EQ(taken.get(), owner->get());
    EXPECT_EQ(taken.use_count(), 1);
    const telvoran::SmartPointer<Base> shared(taken);
    EXPECT_EQ(shared.use_count(), 2);
  }
  EXPECT_EQ(Base::destroyed, 1);
}

TEST(TelvoranSmartPointer, SwapExchangesPointeesAndChangesNoCount) {
  telvoran::SmartPointer<int> a(new int(1));
  telvoran::SmartPointer<int> b(new int(2));
  // The extra owner gives the two pointees different counts, 1 and 2, so the checks show that each
  // count travels with its pointee.
  const telvoran::SmartPointer<int> also_b(b);
  a.swap(b);
  EXPECT_EQ(*a, 2);
  EXPECT_EQ(*b, 1);
  EXPECT_EQ(a.use_count(), 2);
  EXPECT_EQ(b.use_count(), 1);
  EXPECT_EQ(a.get(), also_b.get());
}

TEST(TelvoranSmartPointer, AssigningTheSamePointeeChangesNoCount) {
  telvoran::SmartPointer<int> a(new int(5));
  telvoran::SmartPointer<int> b(a);
  const auto& self = a;
  a = self;
  // b already shares a's pointee, so the count must stay 2 rather than drift to 1 or 3.
  a = b;
  EXPECT_EQ(a.use_count(), 2);
  telvoran::SmartPointer<unsigned char> bytes(new unsigned char[16]);
  bytes.reset(new unsigned char[4]);
  EXPECT_EQ(bytes.use_count(), 1);
}

TEST(TelvoranSmartPointer, MadePointeeSharesItsCountAndIsDestroyedOnceThroughItsBase) {
  Base::destroyed = 0;
  {
    telvoran::SmartPointer<Derived> made = telvoran::makeSmartPointer<Derived>();
    made->values.push_back(7);  // storage of its own, freed with the pointee
    telvoran::SmartPointer<Base> base(made);
    EXPECT_EQ(made.use_count(), 2);
    EXPECT_TRUE(base == made);
    made.reset(new Derived);  // the made block lives on through `base`
    EXPECT_EQ(base.use_count(), 1);
    EXPECT_EQ(Base::destroyed, 0);
    EXPECT_EQ(static_cast<Derived*>(base.get())->values[0], 7);
    base = made;  // last reference to the made block
    EXPECT_EQ(Base::destroyed, 1);
    EXPECT_EQ(made.use_count(), 2);
  }
  // The second destruction is the Derived given to reset, which made and base shared until the
  // scope closed.
  EXPECT_EQ(Base::destroyed, 2);
  telvoran::SmartPointer<int> value = telvoran::makeSmartPointer<int>(42);
  EXPECT_EQ(*value, 42);
}
