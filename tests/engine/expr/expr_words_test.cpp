// Words, word lists and result buffers of the expression engine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/expr/expr_library.h"
#include "engine/expr/expr_lists.h"
#include "engine/expr/expr_types.h"
#include "engine/expr/expr_words.h"

namespace quire {
namespace {

// Each case pairs raw text with the value left after unquoting. Only text whose first and last
// characters are the same quote character is unwrapped, and each doubled quote inside becomes one,
// while Name keeps the raw text. Traced: "'a''''b'" loses its outer quotes to give a''''b, then
// each pair collapses to give a''b.
TEST(ExprWordsTest, StringConstantUnquotesMatchingQuotesOnly) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"'it''s'", "it's"},
      {"\"say \"\"hi\"\"\"", "say \"hi\""},
      {"'mixed\"", "'mixed\""},  // different quote characters: kept whole
      {"plain", "plain"},
      {"''", ""},
      {"'", "'"},  // a lone quote is not an enclosed text
      {"'a''''b'", "a''b"},
  };
  for (const Case& c : cases) {
    TStringConstant k(c.text);
    EXPECT_EQ(k.Value(), c.value) << c.text;
    EXPECT_EQ(k.Name(), c.text);
    EXPECT_STREQ(static_cast<const char*>(k.AsPointer()), c.value);
    EXPECT_TRUE(k.IsVariable());  // constants count as variables for the parser's checks
    EXPECT_FALSE(k.CanVary());
  }
  // A raw constant (a folded result) keeps its quotes.
  EXPECT_EQ(TStringConstant::CreateRaw("'A'")->Value(), "'A'");
}

// For a function, the letter count of the argument types sets the maximum argument count and the
// integer argument sets the minimum, so "SII" with 2 gives 2..3. An operator takes both bounds
// from its letters. Seven letters are rejected by both the factory and the constructor.
TEST(ExprWordsTest, FunctionArgumentTypeLettersAreLimitedToSix) {
  auto oper = TFunction::CreateOper("+", "II", etInteger, nullptr, 40);
  EXPECT_TRUE(oper->IsOperator());
  EXPECT_EQ(oper->MinFunctionArg(), 2);
  EXPECT_EQ(oper->MaxFunctionArg(), 2);
  EXPECT_EQ(oper->OperPrec(), 40);
  TFunction f("SUBSTR", "SUBS", "SII", 2, etString, nullptr, "");
  EXPECT_FALSE(f.IsOperator());
  EXPECT_TRUE(f.IsFunction());
  EXPECT_EQ(f.MinFunctionArg(), 2);
  EXPECT_EQ(f.MaxFunctionArg(), 3);
  TFunction six("F", "", "IIIIII", 0, etInteger, nullptr, "");
  EXPECT_EQ(six.MaxFunctionArg(), 6);
  // try with FAIL is used rather than EXPECT_THROW so that the exception's message can be checked
  // as well.
  try {
    TFunction::CreateOper("X", "IIIIIII", etInteger, nullptr, 40);
    FAIL() << "seven letters accepted";
  } catch (const EParserException& e) {
    EXPECT_STREQ(e.what(), "Too many arguments");
  }
  EXPECT_THROW(TFunction("F", "", "SSSSSSS", 0, etString, nullptr, ""), EParserException);
}

// Only the six capital letters map to types; a lowercase letter or any other character gives
// etUnknown.
TEST(ExprWordsTest, TypeLetters) {
  EXPECT_EQ(ExprCharToExprType('I'), etInteger);
  EXPECT_EQ(ExprCharToExprType('S'), etString);
  EXPECT_EQ(ExprCharToExprType('B'), etBoolean);
  EXPECT_EQ(ExprCharToExprType('L'), etLargeInt);
  EXPECT_EQ(ExprCharToExprType('F'), etFloat);
  EXPECT_EQ(ExprCharToExprType('D'), etDateTime);
  EXPECT_EQ(ExprCharToExprType('X'), etUnknown);
  EXPECT_EQ(ExprCharToExprType('i'), etUnknown);
}

// A variable keeps the caller's pointers and reads through them, so a later change to n is seen
// without defining it again. Without a null pointer it still hands out a null flag, which reads
// false, and it has no field info.
TEST(ExprWordsTest, VariablesPointAtTheCallersValues) {
  int32_t n = 5;
  bool null = true;
  TVariableFieldInfo info{nullptr, 'N', 10, 2};
  TIntegerVariable v("N", &n, &null, &info);
  EXPECT_TRUE(v.IsVariable());
  EXPECT_TRUE(v.CanVary());
  EXPECT_EQ(v.AsPointer(), &n);
  EXPECT_EQ(v.IsNullPtr(), &null);
  ASSERT_NE(v.FieldInfo(), nullptr);
  EXPECT_EQ(v.FieldInfo()->Size, 10);
  TIntegerVariable plain("P", &n);
  EXPECT_EQ(plain.FieldInfo(), nullptr);
  ASSERT_NE(plain.IsNullPtr(), nullptr);
  EXPECT_FALSE(*plain.IsNullPtr());
  const char* text = "x";
  TStringVariable s("S", &text);
  // A string variable starts with fixed length -1, meaning none, until SetFixedLen is called.
  EXPECT_EQ(s.FixedLen(), -1);
  s.SetFixedLen(5);
  EXPECT_EQ(*s.LenAsPointer(), 5);
}

// Search matches either the full name or the short name regardless of case and returns the
// position through index. A mere prefix of either name ("SUB", "LEF") is no match.
TEST(ExprWordsTest, ListFindsWordsByNameAndShortNameIgnoringCase) {
  TExpressList list;
  list.Add(std::make_shared<TFunction>("SUBSTR", "SUBS", "SI", 2, etString, nullptr, ""));
  list.Add(std::make_shared<TFunction>("LEFT", "", "SI", 2, etString, nullptr, ""));
  for (const char* key : {"SUBSTR", "substr", "SuBsTr", "SUBS", "subs", "sUbS"}) {
    int index = -1;
    ASSERT_TRUE(list.Search(key, index)) << key;
    EXPECT_EQ(list.Items(index)->Name(), "SUBSTR") << key;
  }
  int index;
  EXPECT_FALSE(list.Search("SUB", index));
  EXPECT_FALSE(list.Search("LEF", index));
}

// A word added with a name equal to an existing one goes in front of it, so the later "+" is found
// first. Copying with AddList flips the order back to a, b.
TEST(ExprWordsTest, ListKeepsEqualNamesInReverseOrderAndCopiesRestoreIt) {
  auto a = TFunction::CreateOper("+", "II", etInteger, nullptr, 40);
  auto b = TFunction::CreateOper("+", "FF", etFloat, nullptr, 40);
  TExpressList list;
  list.Add(a);
  list.Add(b);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0), b.get());
  EXPECT_EQ(list.Items(1), a.get());
  TExpressList copy;
  copy.AddList(list);
  EXPECT_EQ(copy.Items(0), a.get());
  EXPECT_EQ(copy.Items(1), b.get());
  EXPECT_EQ(copy.IndexOf(b.get()), 1);
  // The words are shared: both lists and this test hold them.
  EXPECT_EQ(a.use_count(), 3);
  // DoFree removes the word from this list only and drops that list's reference, so the count goes
  // from 3 to 2.
  copy.DoFree(a.get());
  EXPECT_EQ(a.use_count(), 2);
  EXPECT_EQ(copy.IndexOf(a.get()), -1);
  copy.FreeAll();
  list.FreeAll();
  // Once both lists are freed, only this test's own pointer still holds b.
  EXPECT_EQ(b.use_count(), 1);
}

// AtFree removes by position, and the short-name entry goes with the word, so neither name finds
// anything afterwards.
TEST(ExprWordsTest, ListDropsShortNamesWithTheirWords) {
  TExpressList list;
  auto w = std::make_shared<TFunction>("UPPERCASE", "UPPER", "S", 1, etString, nullptr, "");
  list.Add(w);
  int index;
  ASSERT_TRUE(list.Search("upper", index));
  list.AtFree(index);
  EXPECT_FALSE(list.Search("upper", index));
  EXPECT_FALSE(list.Search("uppercase", index));
}

// The built-in lists are process-wide and are returned by reference. Short names resolve to full
// names, the operator token "-@" is present and RECNO is not. The compare lists are pinned at 5
// words and 1 word.
TEST(ExprWordsTest, BuiltInWordsAreSharedByProcessLists) {
  const TExpressList& general = GeneralWords();
  int index;
  ASSERT_TRUE(general.Search("SUBS", index));
  EXPECT_EQ(general.Items(index)->Name(), "SUBSTR");
  ASSERT_TRUE(general.Search("ceil", index));
  EXPECT_EQ(general.Items(index)->Name(), "CEILING");
  EXPECT_TRUE(general.Search("-@", index));
  EXPECT_FALSE(general.Search("RECNO", index));
  EXPECT_EQ(InsensitiveCompareWords().Count(), 5);
  EXPECT_EQ(SensitiveEqualWords().Count(), 1);
  // No built-in word carries a description.
  for (int i = 0; i < general.Count(); ++i) EXPECT_TRUE(general.Items(i)->Description().empty());
}

// Check reports through the callback instead of throwing. Two left brackets against one right
// bracket raise "Unequal brackets", and once the brackets balance the callback is not called.
TEST(ExprWordsTest, TokenListChecksBrackets) {
  TLeftBracket left;
  TRightBracket right;
  TExprCollection tokens;
  tokens.Add(&left);
  tokens.Add(&left);
  tokens.Add(&right);
  std::string raised;
  tokens.Check([&](const std::string& m) { raised = m; });
  EXPECT_EQ(raised, "Unequal brackets");
  tokens.Add(&right);
  raised.clear();
  tokens.Check([&](const std::string& m) { raised = m; });
  EXPECT_EQ(raised, "");
}

// The buffer starts at 32 bytes. A non-exact Resize(n) gives (n/32+1)*32: 33 gives 64, and 64
// gives 96 because even an exact multiple gains one step. An exact Resize(40) sets 40.
TEST(ExprWordsTest, DynamicTypeGrowsInStepsOf32) {
  TExprBuffer buf;
  TDynamicType d(&buf);
  EXPECT_EQ(d.Size(), 32u);
  d.Resize(33, false);
  EXPECT_EQ(d.Size(), 64u);
  d.Resize(64, false);
  EXPECT_EQ(d.Size(), 96u);
  d.Resize(40, true);
  EXPECT_EQ(d.Size(), 40u);

  d.Rewind();
  // Append writes the bytes and then a NUL, but the position advances only past the bytes, so the
  // next append overwrites the NUL.
  d.Append("abc", 3);
  EXPECT_EQ(d.Position(), 3u);
  d.Append("", 0);  // only the NUL byte
  EXPECT_EQ(d.Position(), 3u);
  EXPECT_STREQ(reinterpret_cast<const char*>(d.Memory()), "abc");

  // Growing keeps the contents and the write position's offset.
  std::string big(100, 'x');
  d.Append(big);
  // 3 + 100 = 103; the NUL comes after that, and the buffer had to grow from 40 to hold it.
  EXPECT_EQ(d.Position(), 103u);
  EXPECT_GE(d.Size(), 107u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.Memory())), "abc" + big);

  // Rewind zeroes the whole buffer as well as the position, as checked byte by byte.
  d.Rewind();
  EXPECT_EQ(d.Position(), 0u);
  for (size_t i = 0; i < d.Size(); ++i) ASSERT_EQ(d.Memory()[i], 0) << i;

  // The extremes include INT32_MIN, whose negation would not fit in int32_t, so the decimal text
  // is checked there too.
  for (int32_t v : {0, -1, 2147483647, -2147483647 - 1}) {
    d.Rewind();
    d.AppendInteger(v);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.Memory())), std::to_string(v));
  }
}

// AppendStringVariable reads the text through rec.ValuePtr and the length through rec.FixedLenPtr,
// and writes into the buffer behind rec.Res. With a fixed length, trailing NULs come out as
// spaces.
TEST(ExprWordsTest, FixedLengthStringVariableShowsTrailingNulsAsSpaces) {
  const char field[5] = {'a', 'b', 0, 0, 0};
  const char* text = field;
  int32_t fixedLen = 5;
  TExprBuffer buf;
  TExpressionRec rec;
  rec.Res = std::make_unique<TDynamicType>(&buf);
  rec.ValuePtr = &text;
  rec.FixedLenPtr = &fixedLen;
  AppendStringVariable(&rec);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.Data.data())), "ab   ");
  // The caller's bytes are left as they were.
  EXPECT_EQ(field[2], 0);
  // A NUL inside the field (before non-NUL bytes) is copied as it is.
  const char inner[4] = {'a', 0, 'b', 0};
  text = inner;
  fixedLen = 4;
  // A temporary TDynamicType over the same TExprBuffer is enough to rewind it, because the bytes
  // and Pos belong to the buffer.
  TDynamicType(&buf).Rewind();
  AppendStringVariable(&rec);
  // Only the trailing NUL becomes a space, so memcmp over 4 bytes is used, since a string compare
  // would stop at the inner NUL.
  EXPECT_EQ(std::memcmp(buf.Data.data(), "a\0b ", 4), 0);
  // Without a fixed length the text goes up to its NUL; a nil text adds nothing.
  fixedLen = -1;
  text = "hello";
  TDynamicType(&buf).Rewind();
  AppendStringVariable(&rec);
  EXPECT_STREQ(reinterpret_cast<const char*>(buf.Data.data()), "hello");
  text = nullptr;
  TDynamicType(&buf).Rewind();
  AppendStringVariable(&rec);
  // A nil text appends nothing, so Pos stays 0.
  EXPECT_EQ(buf.Pos, 0u);
}

}  // namespace
}  // namespace quire
