/*
 * Exercises the element type alone: attributes kept as raw text and read, replaced or deleted by
 * name, and children moved, found, created, cleared and freed within a tree.
 */
#include "report/xml_item.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace quire {
namespace {

TEST(XMLItemPropTest, GetFindsNamesIgnoringCaseAtWordStartsOnly) {
  TRptXMLItem item;
  // Names match only at a word start, so XLeft does not answer a lookup of Left, and &#34; in a
  // value decodes to a quote.
  item.SetText("Name=\"Memo1\" XLeft=\"9\" Left=\"10\" Caption=\"a&#34;b\"");
  EXPECT_EQ(item.GetProp("name"), "Memo1");
  EXPECT_EQ(item.GetProp("LEFT"), "10");
  EXPECT_EQ(item.GetProp("Caption"), "a\"b");
  EXPECT_EQ(item.GetProp("Top"), "");
  EXPECT_TRUE(item.PropExists("xleft"));
  EXPECT_FALSE(item.PropExists("eft"));
}

TEST(XMLItemPropTest, SetKeepsPositionAndTakesTheNewSpelling) {
  TRptXMLItem item;
  item.SetProp("A", "1");
  EXPECT_EQ(item.Text(), "A=\"1\"");  // no leading space on an empty text
  item.SetProp("B", "x<y");
  EXPECT_EQ(item.Text(), "A=\"1\" B=\"x&#60;y\"");
  // Setting an existing name in another case replaces the value in place, and the text takes the
  // new spelling.
  item.SetProp("a", "22");
  EXPECT_EQ(item.Text(), "a=\"22\" B=\"x&#60;y\"");
  EXPECT_EQ(item.GetProp("B"), "x<y");
}

TEST(XMLItemPropTest, DeleteRemovesOnePropertyAndItsSeparator) {
  TRptXMLItem item;
  item.SetText("A=\"1\" B=\"2\" C=\"3\"");
  item.DeleteProp("b");
  EXPECT_EQ(item.Text(), "A=\"1\" C=\"3\"");
  item.DeleteProp("C");
  EXPECT_EQ(item.Text(), "A=\"1\" ");  // the last one leaves its separator
  item.DeleteProp("missing");
  EXPECT_EQ(item.Text(), "A=\"1\" ");
}

TEST(XMLItemPropTest, UnclosedValueReadsEmptyAndIsReplacedWhole) {
  TRptXMLItem item;
  // With its closing quote missing, B reads as empty, and setting it replaces everything from B to
  // the end.
  item.SetText("A=\"1\" B=\"open");
  EXPECT_EQ(item.GetProp("B"), "");
  item.SetProp("B", "2");
  EXPECT_EQ(item.Text(), "A=\"1\" B=\"2\"");
}

TEST(XMLItemTreeTest, AddMovesBetweenParentsAndRefusesCycles) {
  TRptXMLItem a, b;
  TRptXMLItem* x = a.Add("x");
  TRptXMLItem* y = x->Add("y");
  EXPECT_EQ(y->Root(), &a);
  // AddItem moves x, so a loses it and x's parent becomes b.
  b.AddItem(x);
  EXPECT_EQ(a.Count(), 0);
  ASSERT_EQ(b.Count(), 1);
  EXPECT_EQ(x->Parent(), &b);
  EXPECT_THROW(y->AddItem(x), Exception);
  EXPECT_THROW(b.AddItem(&a), Exception);  // a has no parent
  TRptXMLItem* z = b.InsertItem(0, std::make_unique<TRptXMLItem>());
  EXPECT_EQ(b.IndexOf(z), 0);
  EXPECT_EQ(b.IndexOf(x), 1);
  EXPECT_EQ(b.Find("X"), 1);
  EXPECT_EQ(b.Find("nothing"), -1);
  // FindItem appends a new element when no name matches, then finds it again in any case.
  TRptXMLItem* n = b.FindItem("New");
  EXPECT_EQ(b.IndexOf(n), 2);
  EXPECT_EQ(b.FindItem("new"), n);
  b.Delete(0);
  EXPECT_EQ(b.Count(), 2);
  EXPECT_THROW(b.Items(5), Exception);
}

TEST(XMLItemTreeTest, ClearOfUnloadableElementUnloadsIt) {
  TRptXMLItem a;
  a.Add("x");
  a.Clear();
  EXPECT_TRUE(a.Loaded());
  a.Add("x");
  a.SetUnloadable(true);
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_FALSE(a.Loaded());
}

TEST(XMLItemTreeTest, VeryDeepTreeIsFreedWithoutRecursion) {
  auto top = std::make_unique<TRptXMLItem>();
  TRptXMLItem* p = top.get();
  for (int i = 0; i < 1000000; ++i) p = p->Add("d");
  top.reset();  // must not overflow the stack
  SUCCEED();
}

}  // namespace
}  // namespace quire
