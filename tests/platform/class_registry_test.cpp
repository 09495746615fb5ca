/*
 * Tests the runtime class metadata: property tables built by TClassBuilder, typed property access,
 * the class and global-component registries, ownership and notifications between components, and
 * line splitting in TStrings. The fixture classes TBaseThing and TThing each build their property
 * table once, in a function-local static inside StaticClassInfo, and chain it onto the parent's
 * table. The tests then read and write properties only through the returned TPropInfo records. The
 * registry test registers TThing and then removes it again before it ends.
 */
#include "platform/class_registry.h"

#include <gtest/gtest.h>

namespace quire {
namespace {

enum TShade { shLight, shDark };
// A function-local static lets the Enum and Set declarations in TThing share one TEnumInfo, with
// names listed in enumerator order.
const TEnumInfo& ShadeInfo() {
  static const TEnumInfo info{"TShade", {"shLight", "shDark"}};
  return info;
}

class TBaseThing : public TComponent {
  // StaticClassInfo is defined outside the class below but not declared in it, so its declaration
  // comes from this macro.
  QUIRE_PERSISTENT(TBaseThing)

public:
  explicit TBaseThing(TComponent* AOwner) : TComponent(AOwner) {}
  int Size() const { return FSize; }
  void SetSize(int v) { FSize = v; }
  double Ratio() const { return FRatio; }
  void SetRatio(double v) { FRatio = v; }
  std::string Caption() const { return FCaption; }
  void SetCaption(const std::string& v) { FCaption = v; }

protected:
  // Starts at 3, the same value given as the Size property's default, so a new object already
  // holds its default.
  int FSize = 3;
  double FRatio = 0;
  // TBaseThing gives Caption no builder entry; only TThing publishes it.
  std::string FCaption;
};

const TClassInfo& TBaseThing::StaticClassInfo() {
  // Properties are appended after the parent's, so TBaseThing yields Name, Size, Ratio. Ratio gets
  // no default argument, and the test expects NoDefault for it.
  static const TClassInfo info = TClassBuilder<TBaseThing, TComponent>("TBaseThing")
                                     .Integer("Size", &TBaseThing::Size, &TBaseThing::SetSize, 3)
                                     .Float("Ratio", &TBaseThing::Ratio, &TBaseThing::SetRatio)
                                     .Build();
  return info;
}

class TThing : public TBaseThing {
  QUIRE_PERSISTENT(TThing)

public:
  explicit TThing(TComponent* AOwner) : TBaseThing(AOwner) {}
  TShade Shade() const { return FShade; }
  void SetShade(TShade v) { FShade = v; }
  unsigned Flags() const { return FFlags; }
  void SetFlags(unsigned v) { FFlags = v; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  // Always returns 7 and has no setter, which makes the Version property read-only.
  int Version() const { return 7; }
  TBaseThing* Link() const { return FLink; }
  void SetLink(TBaseThing* v) { FLink = v; }
  // FLines is mutable so that this const getter can hand out a writable TStrings.
  TStrings* Lines() const { return &FLines; }
  // The Stored predicate for Lines: the property counts as stored only when it holds at least one
  // line.
  bool LinesStored() const { return FLines.Count() > 0; }

private:
  TShade FShade = shLight;
  unsigned FFlags = 0;
  bool FVisible = true;
  TBaseThing* FLink = nullptr;
  mutable TStrings FLines;
};

const TClassInfo& TThing::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TThing, TBaseThing>("TThing")
          .Enum("Shade", ShadeInfo(), &TThing::Shade, &TThing::SetShade, shLight)
          .Set("Flags", ShadeInfo(), &TThing::Flags, &TThing::SetFlags, 0)
          .Boolean("Visible", &TThing::Visible, &TThing::SetVisible, true)
          .Integer("Version", &TThing::Version, nullptr)
          .Object("Link", &TThing::Link, &TThing::SetLink)
          .Object("Lines", &TThing::Lines, nullptr)
          .Stored(&TThing::LinesStored)
          .Float("Size", &TThing::Ratio, &TThing::SetRatio)  // redeclared
          .String("Caption", &TThing::Caption, &TThing::SetCaption)
          .Build();
  return info;
}

TEST(ClassBuilderTest, PropertiesInHierarchyOrder) {
  const TClassInfo& c = TThing::StaticClassInfo();
  std::vector<std::string> names;
  for (const auto& p : c.Properties) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Size", "Ratio", "Shade", "Flags", "Visible", "Version",
                                             "Link", "Lines", "Caption"}));
  // Lookup ignores case: "size" finds Size.
  EXPECT_EQ(c.FindProp("size")->Kind, tkFloat);  // the redeclaration kept its place
  EXPECT_EQ(TBaseThing::StaticClassInfo().FindProp("Size")->Kind, tkInteger);
  EXPECT_EQ(c.FindProp("Shade")->Default, shLight);
  EXPECT_EQ(c.FindProp("Ratio")->Default, NoDefault);
  EXPECT_EQ(c.FindProp("nothing"), nullptr);
  EXPECT_TRUE(c.InheritsFrom(TComponent::StaticClassInfo()));
  EXPECT_FALSE(TBaseThing::StaticClassInfo().InheritsFrom(c));
  // ClassKindOf tells a component class from a strings class, using each object property's
  // declared type.
  EXPECT_EQ(ClassKindOf(*c.FindProp("Link")->ClassType()), ckComponent);
  EXPECT_EQ(ClassKindOf(*c.FindProp("Lines")->ClassType()), ckStrings);
}

TEST(ClassBuilderTest, TypedAccessAndRules) {
  TThing t(nullptr);
  // Called on an instance, ClassInfo() gives that object's class table, here TThing's.
  const TClassInfo& c = t.ClassInfo();
  SetOrdProp(t, *c.FindProp("Shade"), shDark);
  EXPECT_EQ(t.Shade(), shDark);
  SetOrdProp(t, *c.FindProp("Visible"), 0);
  EXPECT_FALSE(t.Visible());
  SetFloatProp(t, *c.FindProp("Size"), 2.5);
  EXPECT_EQ(t.Ratio(), 2.5);
  // Non-ASCII bytes in a string property come back unchanged.
  SetStrProp(t, *c.FindProp("Caption"), "x\xC3\xA9");
  EXPECT_EQ(GetStrProp(t, *c.FindProp("Caption")), "x\xC3\xA9");
  EXPECT_FALSE(c.FindProp("Version")->Writable());
  EXPECT_EQ(GetOrdProp(t, *c.FindProp("Version")), 7);
  EXPECT_THROW(SetOrdProp(t, *c.FindProp("Version"), 1), Exception);
  // Accessing a property through a getter of the wrong kind throws instead of converting.
  EXPECT_THROW(GetFloatProp(t, *c.FindProp("Caption")), Exception);
  EXPECT_FALSE(c.FindProp("Lines")->IsStored(t));
  t.Lines()->Add("a");
  EXPECT_TRUE(c.FindProp("Lines")->IsStored(t));
  TBaseThing other(nullptr);
  SetObjectProp(t, *c.FindProp("Link"), &other);
  EXPECT_EQ(t.Link(), &other);
  TStrings wrong;
  // A TStrings is not a TBaseThing, so the write is rejected and Link keeps its earlier value.
  EXPECT_THROW(SetObjectProp(t, *c.FindProp("Link"), &wrong), Exception);
  EXPECT_EQ(t.Link(), &other);
  // An accessor never runs on an object of another class.
  EXPECT_THROW(GetOrdProp(other, *c.FindProp("Shade")), Exception);
}

// A class with a property of its own class.
class TNode : public TComponent {
  QUIRE_PERSISTENT(TNode)

public:
  using TComponent::TComponent;
  TNode* Next() const { return FNext; }
  void SetNext(TNode* v) { FNext = v; }

private:
  TNode* FNext = nullptr;
};

const TClassInfo& TNode::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNode, TComponent>("TNode").Object("Next", &TNode::Next, &TNode::SetNext).Build();
  return info;
}

TEST(ClassBuilderTest, APropertyMayHoldItsOwnClass) {
  const TPropInfo* next = TNode::StaticClassInfo().FindProp("Next");
  ASSERT_NE(next, nullptr);
  // An object property may name the very class being built, and ClassType returns that same table.
  EXPECT_EQ(next->ClassType(), &TNode::StaticClassInfo());
  TNode a, b;
  SetObjectProp(a, *next, &b);
  EXPECT_EQ(a.Next(), &b);
}

TEST(ClassRegistryTest, FindAndCreateByName) {
  RegisterClass(TThing::StaticClassInfo());
  // Class lookup by name ignores case, and a failed FindClass throws EClassNotFound naming the
  // class.
  EXPECT_EQ(&FindClass("tthing"), &TThing::StaticClassInfo());
  try {
    FindClass("TNoSuchThing");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "Class TNoSuchThing not found");
  }
  TComponent owner;
  // CreateInstance passes the owner to the new object's constructor.
  std::unique_ptr<TPersistent> obj = CreateInstance(FindClass("TThing"), &owner);
  ASSERT_TRUE(obj->Is<TThing>());
  EXPECT_EQ(static_cast<TThing*>(obj.get())->Owner(), &owner);
  // TCollection cannot be created through CreateInstance.
  EXPECT_THROW(CreateInstance(TCollection::StaticClassInfo(), nullptr), Exception);
  UnregisterClass(TThing::StaticClassInfo());
  // Unlike FindClass, GetClass returns null for an unknown name.
  EXPECT_EQ(GetClass("TThing"), nullptr);
}

TEST(ComponentTest, NamesAreIdentifiersAndUniquePerOwner) {
  TComponent owner;
  // InsertComponent takes ownership and returns a raw pointer to the inserted child.
  TComponent* a = owner.InsertComponent(std::make_unique<TComponent>(&owner));
  TComponent* b = owner.InsertComponent(std::make_unique<TComponent>(&owner));
  a->SetName("Memo1");
  // Names must be unique within one owner, ignoring case, and must start with a letter or
  // underscore and contain no spaces.
  EXPECT_THROW(b->SetName("MEMO1"), Exception);
  EXPECT_THROW(b->SetName("1abc"), Exception);
  EXPECT_THROW(b->SetName("a b"), Exception);
  b->SetName("_Memo2");
  EXPECT_EQ(owner.FindComponent("memo1"), a);
  // An empty name never matches, even though unnamed children exist.
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  // RemoveComponent hands ownership back to the caller and clears the child's Owner.
  std::unique_ptr<TComponent> taken = owner.RemoveComponent(a);
  EXPECT_EQ(taken->Owner(), nullptr);
  EXPECT_EQ(owner.ComponentCount(), 1);
  RegisterGlobalComponent(&owner);
  owner.SetName("Form1");
  // The global lookup ignores case and finds the component under the name set after registration.
  EXPECT_EQ(FindGlobalComponent("FORM1"), &owner);
  UnregisterGlobalComponent(&owner);
  EXPECT_EQ(FindGlobalComponent("Form1"), nullptr);
}

// A component holding a reference that it clears on removal notices.
class TLinker : public TComponent {
public:
  using TComponent::TComponent;
  TComponent* Link = nullptr;
  int Inserted = 0;
  void SetLink(TComponent* v) {
    Link = v;
    // Asks v to send this component opRemove when v goes away, even if v belongs to another owner.
    if (v != nullptr) v->FreeNotification(this);
  }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    if (Operation == opRemove && AComponent == Link) Link = nullptr;
    if (Operation == opInsert) ++Inserted;
    // Passes every notice on to the base class after clearing the matching reference.
    TComponent::Notification(AComponent, Operation);
  }
};

TEST(ComponentTest, ReferencesAreClearedBeforeTheirTargetGoes) {
  auto owner = std::make_unique<TComponent>();
  auto* a = static_cast<TLinker*>(owner->InsertComponent(std::make_unique<TLinker>(owner.get())));
  TComponent* b = owner->InsertComponent(std::make_unique<TComponent>(owner.get()));
  // A's count stays 0 after B's insertion, because insert notices reach the owner and not sibling
  // components.
  EXPECT_EQ(a->Inserted, 0);  // notices go to the owner, not to siblings
  a->SetLink(b);
  owner->RemoveComponent(b).reset();  // freed by the caller
  EXPECT_EQ(a->Link, nullptr);
  // A target in another owner announces its destruction to whoever asked.
  auto elsewhere = std::make_unique<TComponent>();
  a->SetLink(elsewhere.get());
  elsewhere.reset();
  EXPECT_EQ(a->Link, nullptr);
  // And a component that goes first takes itself off its target's list.
  auto target = std::make_unique<TComponent>();
  a->SetLink(target.get());
  // Destroying the owner destroys a, which must withdraw its registration from target so that
  // target's destruction does not reach freed memory.
  owner.reset();  // frees a
  target.reset();  // must not notify the freed a
  SUCCEED();
}

TEST(StringsTest, TextSplitsAtAnyLineBreak) {
  TStrings s;
  // CR LF, a lone LF and a lone CR each end a line, and the trailing break adds no empty fifth
  // line.
  s.SetText("a\r\nb\nc\rd\r\n");
  ASSERT_EQ(s.Count(), 4);
  EXPECT_EQ(s.Strings(3), "d");
  // Text joins every line with CR LF, including the last.
  EXPECT_EQ(s.Text(), "a\r\nb\r\nc\r\nd\r\n");
  s.SetText("\r\n\r\nx");
  // The two leading breaks give two empty lines, followed by "x".
  EXPECT_EQ(s.Count(), 3);
  s.SetText("");
  EXPECT_EQ(s.Count(), 0);
}

}  // namespace
}  // namespace quire
