// The template serializer: report objects to XML elements and back.
//
// One element per report component: the element's name is the class name,
// its attribute text holds the published properties, its children are the
// component's child objects.  The serializer works only from the property
// information of the classes (platform/type_info.h) and the class registry
// (platform/class_registry.h); of report objects it knows what
// report/xml_component.h declares.
//
// Attribute text: name="value" pairs, each preceded by one space, values
// escaped with EncodeXMLText.  Properties of nested objects use dotted names
// (Font.Name) to any depth.  Values by kind:
//   integer, char, set      decimal (a set is its bit mask)
//   64-bit integer          decimal, the full 64-bit range
//   enumeration, Boolean    the value's name (True, poPortrait); reading
//                           also takes the decimal ordinal
//   float                   15 significant digits, '.' (',' also read)
//   string                  the text
//   variant                 the value as text; read back as a string
//   component reference     the component's full name, or "nil" (a cleared
//                           reference when an ancestor had one); resolved
//                           after the whole tree is read
//   string list             one attribute Prop.Text with the lines
//                           (without the final line break)
//   nested object           its own properties with the prefix Prop.
// Further attributes: Name (components below the top one), Text (memo
// views), PropData (the object's binary properties, as hexadecimal; see
// platform/property_filer.h), and on reading only the short forms l, t, w,
// h (geometry) and x, u (memo text).
//
// Writing leaves out values equal to the declared default (ordinals),
// empty strings, and, when an ancestor object is given, values equal to the
// ancestor's; SerializeDefaultValues writes everything.
//
// Reading is tolerant: an unknown class, a class that is not a report
// component, a bad property value, a reference to an object of the wrong
// class and a malformed attribute text each add a message to Errors (a
// sorted list without duplicates) and reading goes on.  Malformed XML
// (TRptInvalidXMLException) and stream errors end a read.
//
// A serializer is made for one read or write; it is not thread-safe, and
// the class registry it uses is process-wide.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/property_filer.h"
#include "platform/streams.h"
#include "platform/type_info.h"
#include "report/xml_component.h"
#include "report/xml_item.h"

namespace quire {

// The text of the report pack's resource key "xrCantFindClass"; the message
// for an element of an unknown class is this, a space and the class name.
inline constexpr const char* kRptCantFindClassText = "Cannot find class";

// A reference read from a template, waiting to be resolved by name.
struct TRptFixupItem {
  TPersistent* Obj = nullptr;
  const TPropInfo* PropInfo = nullptr;
  std::string Value;
};

// (ComponentName, Ancestor): supplies the ancestor object of a component
// when writing inherited reports.
using TRptGetAncestorEvent = std::function<void(const std::string& ComponentName, TPersistent*& Ancestor)>;
using TRptCustomDataEvent = std::function<void(TRptXMLItem& Item)>;

class TRptXMLSerializer {
public:
  // Stream is used by the root and single-component operations; not owned.
  explicit TRptXMLSerializer(TStream* Stream = nullptr);
  ~TRptXMLSerializer();
  TRptXMLSerializer(const TRptXMLSerializer&) = delete;
  TRptXMLSerializer& operator=(const TRptXMLSerializer&) = delete;

  // The attribute text of Obj (each attribute with a leading space); Add is
  // the name prefix ("" at the top, "Font." for a nested object).
  std::string ObjToXML(TPersistent* Obj, const std::string& Add = "", TPersistent* Ancestor = nullptr);
  // Applies an attribute text to Obj.  References become fix-ups.
  void XMLToObj(std::string_view S, TPersistent* Obj);

  // Writes a component tree into XMLItem, or, with XMLItem null, a whole
  // document to Stream.
  void WriteRootComponent(TRptComponent* Root, bool SaveChildren = true, TRptXMLItem* XMLItem = nullptr);
  // Reads a component tree into Root from XMLItem, or, with XMLItem null,
  // from a whole document in Stream.
  void ReadRootComponent(TRptComponent* Root, TRptXMLItem* XMLItem = nullptr);

  // One component as "ClassName attributes" and back.  ReadComponentStr
  // creates the object with Root as owner and returns it (null for an empty
  // text); it raises EClassNotFound for an unknown class and Exception for a
  // class that is not a report component.
  std::string WriteComponentStr(TRptComponent* C, TPersistent* Ancestor = nullptr);
  TRptComponent* ReadComponentStr(TComponent* Root, std::string_view S, bool DontFixup = false);
  // The same as a single empty element in Stream.
  void WriteComponent(TRptComponent* C, TPersistent* Ancestor = nullptr);
  TRptComponent* ReadComponent(TComponent* Root);
  // Applies an attribute text to any persistent object, resolving its
  // references against Root at once.
  void ReadPersistentStr(TComponent* Root, TPersistent* Obj, std::string_view S);
  // Appends copies of the pending fix-ups to FixList (when not null).
  void CopyFixupList(std::vector<TRptFixupItem>* FixList) const;

  // Errors collected while reading: sorted, each message once.
  const std::set<std::string>& Errors() const { return FErrors; }
  // The errors one per line (each followed by CR LF).
  std::string ErrorText() const;
  const std::vector<TRptFixupItem>& Fixups() const { return FFixups; }

  TComponent* Owner() const { return FOwner; }
  void SetOwner(TComponent* Value) { FOwner = Value; }
  TStream* Stream() const { return FStream; }
  void SetStream(TStream* Value) { FStream = Value; }
  bool SerializeDefaultValues() const { return FSerializeDefaultValues; }
  void SetSerializeDefaultValues(bool Value) { FSerializeDefaultValues = Value; }
  bool OldFormat() const { return FOldFormat; }
  void SetOldFormat(bool Value) { FOldFormat = Value; }
  bool HandleNestedProperties() const { return FHandleNestedProperties; }
  void SetHandleNestedProperties(bool Value) { FHandleNestedProperties = Value; }
  bool SaveAncestorOnly() const { return FSaveAncestorOnly; }
  void SetSaveAncestorOnly(bool Value) { FSaveAncestorOnly = Value; }
  bool IgnoreName() const { return FIgnoreName; }
  void SetIgnoreName(bool Value) { FIgnoreName = Value; }
  TRptGetAncestorEvent OnGetAncestor;
  TRptCustomDataEvent OnGetCustomDataEvent;
  TRptCustomDataEvent OnSaveCustomDataEvent;

  void AddError(const std::string& Message) { FErrors.insert(Message); }

private:
  void AddFixup(TPersistent* Obj, const TPropInfo* PropInfo, std::string Value);
  void ResolveFixups();
  void ClearFixups() { FFixups.clear(); }
  void ReadPropData(std::string_view Value, TPersistent* Obj);
  std::string WritePropData(TPersistent* Obj, const std::string& Add, TPersistent* Ancestor);
  void WriteObjectElement(TRptXMLItem& Item, TRptComponent* C, bool SaveChildren);
  void ReadObjectElement(TRptXMLItem& Item, TRptComponent* Parent, TRptComponent* Root,
                         std::vector<TRptComponent*>& LoadedList);
  void FinishLoading(std::vector<TRptComponent*>& LoadedList);
  void SetProperty(TPersistent* Obj, std::string_view Name, std::string_view Value);
  void SetPropValue(TPersistent* Obj, const TPropInfo& Prop, std::string_view Value);
  std::string PropToXML(TPersistent* Obj, const TPropInfo& Prop, const std::string& Add, TPersistent* Ancestor);

  std::set<std::string> FErrors;
  std::vector<TRptFixupItem> FFixups;
  TComponent* FOwner = nullptr;
  std::unique_ptr<TMemoryStream> FReaderStream;
  std::unique_ptr<TReader> FReader;
  bool FSerializeDefaultValues = false;
  TStream* FStream;
  bool FOldFormat = false;
  bool FHandleNestedProperties = false;
  bool FSaveAncestorOnly = false;
  bool FIgnoreName = false;
};

// The name under which C is written as a reference from a template of Root:
// its name when its owner is none, Root or (for a report Root) Root's owner;
// "Form.Name" when its owner is a form or data module (a global component);
// "Form.Frame.Name" or "Frame.Name" for a component of a frame; otherwise
// the empty string.
std::string GetComponentFullName(TComponent* Root, TComponent* C);
// Finds a component by such a name: without a dot among Owner's components
// (then among its owner's); with dots through the global components.
TComponent* FindComponentByFullName(TComponent* Owner, std::string_view Name);
// CRC-32 (zip/PNG) of the whole stream; the position is kept.
uint32_t StreamCRC32(TStream& Stream);

// The report's collections as child elements: Name is "Datasets",
// "Variables", "Styles"; each item is an "item" element with the item's
// attributes, "InheritedName" when an ancestor item exists and "uin" (the
// unique index) for items that keep it.  Component is the report.
void WriteCollectionElement(TCollection& Collection, const std::string& Name, TRptXMLItem& ParentElement,
                            TCollection* AncestorCollection, TRptComponent* Component);
void ReadCollectionElement(TCollection& Collection, TRptXMLItem& Element, TRptComponent* Component,
                           TCollection* AncestorCollection);

}  // namespace quire
