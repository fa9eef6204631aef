/*
 * Tests CCrossIndexManager, which keeps a reader for each package it takes up from a folder and
 * passes a key to the readers of the wanted style. Init fills the list, and DataUpdate scans the
 * folder again, adding files and rereading replaced ones. The reader that answered last keeps its
 * roads loaded, and it is emptied when another one answers.
 */
#include "raz/cross/package/cross_index_manager.hpp"

#include <gtest/gtest.h>

#include "raz/cross/png_picture.hpp"
#include "tests/raz/cross/package/package_fixture.hpp"

namespace {

using namespace cross_test;
using test_support::temp_dir;
using test_support::write_file;

std::string Back(const tag_PNGPicture& p) {
  return std::string(reinterpret_cast<const char*>(p.backData), static_cast<size_t>(p.backLength));
}

Package Styled(uint8_t style, const std::string& back, uint16_t edition = 1) {
  Package p = OneJunction(2);
  p.style = style;
  p.edition = edition;
  p.ranges[0].roads[0].back = back;
  return p;
}

TEST(CrossIndexManager, TakesUpDatFilesByStyle) {
  temp_dir dir;
  write_file(dir / "a.dat", EncodePackage(Styled(0, "NORMAL")));
  write_file(dir / "b.dat", EncodePackage(Styled(1, "THREED")));
  write_file(dir / "c.DAT", EncodePackage(Styled(0, "UPPER")));
  write_file(dir / "d.dat", "not a package");
  std::filesystem::create_directory(dir / "e.dat");
  CCrossIndexManager index;
  ASSERT_EQ(index.Init((dir.str() + "/").c_str()), 1);
  // Init takes just a.dat and b.dat: the upper-case ending is passed over until the rescan, and
  // neither the text file nor the folder e.dat becomes a reader. The mask has one bit per style, 1
  // for style 0 and 2 for style 1, hence 3.
  EXPECT_EQ(index.ReaderCount(), 2);
  EXPECT_EQ(index.StyleMask(), 3);
  tag_PNGPicture picture;
  ASSERT_EQ(index.GetCross(Key(), &picture, 0), 2);
  EXPECT_EQ(Back(picture), "NORMAL");
  ASSERT_EQ(index.GetCross(Key(), &picture, 1), 2);
  EXPECT_EQ(Back(picture), "THREED");
  EXPECT_EQ(index.HaveCross(Key(), 7), 2) << "any other style asks the normal packages";
  EXPECT_EQ(index.HaveCross(Key(kX + 50000, kY), 0), 0) << "outside every package";
  EXPECT_EQ(index.AddCross(Key(), nullptr, 0, nullptr, 0, 0), 0);

  // A later rescan takes up files of any name.
  ASSERT_EQ(index.DataUpdate(), 1);
  EXPECT_EQ(index.ReaderCount(), 3);
  EXPECT_EQ(index.DataUpdate(), 1);
  EXPECT_EQ(index.ReaderCount(), 3) << "listed files are not taken up twice";
}

TEST(CrossIndexManager, EmptyFoldersAndMissingStyles) {
  temp_dir dir;
  CCrossIndexManager index;
  EXPECT_EQ(index.Init(nullptr), 1);
  EXPECT_EQ(index.HaveCross(Key(), 0), 0);
  // A missing folder still lets Init succeed; the rescan is what reports it, with 0.
  ASSERT_EQ(index.Init((dir / "none").c_str()), 1);
  EXPECT_EQ(index.DataUpdate(), 0) << "the folder cannot be listed";
  write_file(dir / "a.dat", EncodePackage(Styled(0, "NORMAL")));
  ASSERT_EQ(index.Init(dir.str().c_str()), 1);
  EXPECT_EQ(index.StyleMask(), 1);
  EXPECT_EQ(index.HaveCross(Key(), 1), 0) << "no 3-D package";
}

TEST(CrossIndexManager, LastAnsweringReaderKeepsItsRange) {
  temp_dir dir;
  Package west = Styled(0, "WEST");
  Package east = Styled(0, "EAST");
  // Package rectangle, range and entering road have to move together, or the key would miss at one
  // of the steps; the leaving road is stored relative to the entering one and moves along.
  for (Package* p : {&east}) {
    p->minX += 30000;
    p->maxX += 30000;
    p->ranges[0].minX += 30000;
    p->ranges[0].maxX += 30000;
    p->ranges[0].roads[0].x += 30000;
  }
  write_file(dir / "1west.dat", EncodePackage(west));
  write_file(dir / "2east.dat", EncodePackage(east));
  CCrossIndexManager index;
  ASSERT_EQ(index.Init(dir.str().c_str()), 1);
  ASSERT_EQ(index.ReaderCount(), 2);
  tag_PNGPicture picture;
  ASSERT_EQ(index.GetCross(Key(kX + 30000), &picture, 0), 2);
  EXPECT_EQ(Back(picture), "EAST");
  EXPECT_TRUE(index.Reader(0)->InRoads().empty()) << "a reader that did not answer holds nothing";
  EXPECT_FALSE(index.Reader(1)->InRoads().empty());
  ASSERT_EQ(index.GetCross(Key(), &picture, 0), 2);
  EXPECT_EQ(Back(picture), "WEST");
  EXPECT_TRUE(index.Reader(1)->InRoads().empty()) << "the previous last-hit reader turned inactive";
  EXPECT_FALSE(index.Reader(0)->InRoads().empty());
}

TEST(CrossIndexManager, RescanRereadsReplacedAndVanishedFiles) {
  temp_dir dir;
  write_file(dir / "a.dat", EncodePackage(Styled(0, "OLD", 1)));
  CCrossIndexManager index;
  ASSERT_EQ(index.Init(dir.str().c_str()), 1);
  tag_PNGPicture picture;
  ASSERT_EQ(index.GetCross(Key(), &picture, 0), 2);
  EXPECT_EQ(Back(picture), "OLD");

  write_file(dir / "a.dat", EncodePackage(Styled(1, "NEW", 2)));
  ASSERT_EQ(index.DataUpdate(), 1);
  // The bit for style 0 stays although no package of that style is left, so a set bit does not
  // promise an answer: the next query for style 0 finds nothing.
  EXPECT_EQ(index.StyleMask(), 3) << "the mask only grows";
  EXPECT_EQ(index.GetCross(Key(), &picture, 0), 0);
  ASSERT_EQ(index.GetCross(Key(), &picture, 1), 2);
  EXPECT_EQ(Back(picture), "NEW");

  std::filesystem::remove(dir / "a.dat");
  ASSERT_EQ(index.DataUpdate(), 1);
  // The reader stays listed without a usable package, so the count is not the number of files
  // present.
  EXPECT_EQ(index.ReaderCount(), 1);
  EXPECT_EQ(index.HaveCross(Key(), 1), 0) << "a vanished file matches nothing";
}

}  // namespace
