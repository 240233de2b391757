/*
 * Pins down the behaviour of CString, the array classes that hold it and the lock that guards it,
 * mostly by small tables of input and expected result. Conversion tests compare code units through
 * Units and FromUnits, so that malformed or unpaired units are seen exactly. Tests of bad indexes
 * put a CaptureSink in scope before the calls and count the errors it collected, because such
 * calls report and carry on instead of throwing. The ANSI tests differ by platform, since the code
 * page is fixed natively and set by the system on Windows.
 */
#include "Setup/ClassLib/classLib.hpp"

#include "foundation/Containers/autoArray.hpp"
#include "foundation/testing/captureSink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

// Failures show the text, not the pointer.
void PrintTo(const CString &s, std::ostream *out) { *out << '"' << s.ToUtf8() << '"'; }

namespace
{
// The length comes from GetLength, so embedded zeros are kept. Building from a range converts unit
// by unit, which allows CStringChar and char16_t to be different types.
std::u16string Units(const CString &s) { return std::u16string(s.GetString(), s.GetString() + s.GetLength()); }
// The cast needs CStringChar to be as wide as char16_t. The explicit length lets zeros and
// unpaired surrogates through.
CString FromUnits(const std::u16string &u)
{
  return CString(reinterpret_cast<const CStringChar *>(u.data()), int(u.size()));
}
} // namespace

TEST(CStringBasics, EmptyIsOnePointerAndTerminated)
{
  CString empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetLength(), 0);
  ASSERT_NE(static_cast<const CStringChar *>(empty), nullptr);
  EXPECT_EQ(empty.GetString()[0], 0);
  // A null pointer, a negative length and a negative repeat count each give an empty text rather
  // than an error.
  CString nullText(static_cast<const CStringChar *>(nullptr));
  EXPECT_TRUE(nullText.IsEmpty());
  EXPECT_EQ(CString(CSTR("abc"), -4), CSTR(""));
  EXPECT_EQ(CString(CStringChar('x'), 3), CSTR("xxx"));
  EXPECT_TRUE(CString(CStringChar('x'), -1).IsEmpty());
}

TEST(CStringBasics, CopiesAreIndependent)
{
  CString a(CSTR("Velmora"));
  CString b(a);
  b.SetAt(0, 'W');
  EXPECT_EQ(a, CSTR("Velmora"));
  EXPECT_EQ(b, CSTR("Welmora"));
  // Moving leaves the source as a valid empty text, which the next line relies on.
  CString c = static_cast<CString &&>(b);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(c, CSTR("Welmora"));
  a = a; // self-assignment keeps the text
  EXPECT_EQ(a, CSTR("Velmora"));
  // The source pointer lies inside a's own buffer, so the text must be taken before that buffer is
  // released or overwritten. Offset 3 in "Velmora" leaves "mora".
  a = a.GetString() + 3; // assigning a part of itself
  EXPECT_EQ(a, CSTR("mora"));
  // Appending to itself: the source may move when the buffer grows, and its length must be the 4
  // units from before the append.
  a += a;
  EXPECT_EQ(a, CSTR("moramora"));
}

TEST(CStringBasics, ConcatenationAndComparison)
{
  CString base(CSTR("C:\\Games"));
  EXPECT_EQ(base + CSTR("\\") + CString(CSTR("Tarn")), CSTR("C:\\Games\\Tarn"));
  EXPECT_EQ(CSTR(">") + base + CStringChar('<'), CSTR(">C:\\Games<"));
  EXPECT_EQ(CStringChar('[') + base, CSTR("[C:\\Games"));

  struct Case
  {
    const CStringChar *a, *b;
    int exact, noCase;
  };
  // Exact comparison goes by code unit, so 'Z' (5A) sorts below '[' (5B). Without case, 'Z' is
  // folded to 'z' (7A) and sorts above it; folding to upper case would turn that result round.
  const Case cases[] = {
    {CSTR("abc"), CSTR("abc"), 0, 0},       {CSTR("ABC"), CSTR("abc"), -1, 0},
    {CSTR("abc"), CSTR("abd"), -1, -1},     {CSTR("ab"), CSTR("abc"), -1, -1},
    {CSTR("abc"), CSTR(""), 1, 1},          {CSTR("["), CSTR("a"), -1, -1},  // '[' sorts below 'a' folded
    {CSTR("Z"), CSTR("["), -1, 1},          {CSTR("\u00C9"), CSTR("\u00E9"), -1, -1}, // only ASCII folds
  };
  for (const Case &c : cases)
  {
    CString a(c.a);
    // Reduces a result to -1, 0 or 1, as the tests rely on the sign and not on the size of the
    // number.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    EXPECT_EQ(sign(a.Compare(c.b)), c.exact) << a.ToUtf8() << " vs " << CString(c.b).ToUtf8();
    EXPECT_EQ(sign(a.CompareNoCase(c.b)), c.noCase) << a.ToUtf8() << " vs " << CString(c.b).ToUtf8();
  }
  EXPECT_TRUE(CString(CSTR("a")) < CString(CSTR("b")));
  EXPECT_TRUE(CString(CSTR("a")) != CSTR("A"));
}

TEST(CStringBasics, SubstringsClamp)
{
  CString s(CSTR("setup.dat"));
  struct Case
  {
    CString got;
    const CStringChar *want;
  };
  // Counts past the end are cut to what is there, negative counts give an empty text, and a
  // negative start counts as 0. Mid(7, 99) of the 9 units starts at 'a' and gives "at".
  const Case cases[] = {
    {s.Left(5), CSTR("setup")},       {s.Left(-1), CSTR("")},         {s.Left(99), CSTR("setup.dat")},
    {s.Mid(6), CSTR("dat")},          {s.Mid(-3), CSTR("setup.dat")}, {s.Mid(99), CSTR("")},
    {s.Mid(2, 3), CSTR("tup")},       {s.Mid(7, 99), CSTR("at")},     {s.Mid(3, -1), CSTR("")},
    {s.Right(3), CSTR("dat")},        {s.Right(0), CSTR("")},         {s.Right(99), CSTR("setup.dat")},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.got.ToUtf8();
}

TEST(CStringBasics, FindingAndEditing)
{
  CString s(CSTR("a:b:c"));
  EXPECT_EQ(s.Find(':'), 1);
  EXPECT_EQ(s.Find(':', 2), 3);
  EXPECT_EQ(s.Find(':', 4), -1);
  // A negative start searches from the beginning.
  EXPECT_EQ(s.Find(':', -5), 1);
  EXPECT_EQ(s.ReverseFind(':'), 3);
  EXPECT_EQ(s.ReverseFind('x'), -1);
  EXPECT_EQ(s.Find(CSTR("b:c")), 2);
  EXPECT_EQ(s.Find(CSTR("c:")), -1);
  // An empty text is found at any start up to the length, here 5; past that the result is -1.
  EXPECT_EQ(s.Find(CSTR(""), 5), 5);
  EXPECT_EQ(s.Find(CSTR(""), 6), -1);
  // The earliest position in s decides, not the order of the set: 'b' at 2 comes before 'c' at 4.
  EXPECT_EQ(s.FindOneOf(CSTR("cb")), 2);
  EXPECT_EQ(CString().Find('a'), -1);

  CString path(CSTR("%TEMP%\\%TEMP%x"));
  EXPECT_EQ(path.Replace(CSTR("%TEMP%"), CSTR("C:\\Tmp")), 2);
  EXPECT_EQ(path, CSTR("C:\\Tmp\\C:\\Tmpx"));
  // An empty search text matches nothing, so the replacement cannot loop.
  EXPECT_EQ(path.Replace(CSTR(""), CSTR("y")), 0);
  EXPECT_EQ(path.Replace('\\', '/'), 3);
  EXPECT_EQ(path, CSTR("C:/Tmp/C:/Tmpx"));
  CString grow(CSTR("aaa"));
  EXPECT_EQ(grow.Replace(CSTR("a"), CSTR("aa")), 3); // no rescanning of inserted text
  EXPECT_EQ(grow, CSTR("aaaaaa"));
  EXPECT_EQ(grow.Replace(CSTR("aa"), CSTR("")), 3);
  EXPECT_TRUE(grow.IsEmpty());

  CString e(CSTR("Tarn Hollow"));
  EXPECT_EQ(e.Remove('o'), 2);
  EXPECT_EQ(e, CSTR("Tarn Hllw"));
  // Insert and Delete return the new length. An index past the end appends, and a count past the
  // end removes the rest: 9 units become 10, then 12, and deleting "Tarn " leaves 7.
  EXPECT_EQ(e.Insert(0, CStringChar('>')), 10);
  EXPECT_EQ(e.Insert(99, CSTR("<<")), 12);
  EXPECT_EQ(e.Delete(1, 5), 7);
  EXPECT_EQ(e, CSTR(">Hllw<<"));
  EXPECT_EQ(e.Delete(5, 99), 5);
  EXPECT_EQ(e.Delete(-1, 1), 4); // a negative index counts from the start
  EXPECT_EQ(e, CSTR("Hllw"));
  // Case changes touch ASCII letters alone; the accented letters stay as they are.
  EXPECT_EQ(CString(CSTR("MiXed 1\u00C4")).MakeLower(), CSTR("mixed 1\u00C4"));
  EXPECT_EQ(CString(CSTR("MiXed 1\u00E4")).MakeUpper(), CSTR("MIXED 1\u00E4"));
  EXPECT_EQ(CString(CSTR("abc")).MakeReverse(), CSTR("cba"));
  EXPECT_EQ(CString(CSTR(" \t x y \r\n")).Trim(), CSTR("x y"));
  EXPECT_EQ(CString(CSTR("\"quoted\"")).Trim('"'), CSTR("quoted"));
  // The argument is a set of characters, not a suffix. The leading backslashes stay because only
  // the right end is trimmed.
  EXPECT_EQ(CString(CSTR("\\\\dir\\\\")).TrimRight(CSTR("\\/")), CSTR("\\\\dir"));
  EXPECT_EQ(CString(CSTR("   ")).TrimLeft(), CSTR(""));
}

TEST(CStringBasics, OutOfRangeAccessIsReported)
{
  CaptureSink sink;
  CString s(CSTR("ab"));
  // Index 2 equals the length and is refused, although the terminator stands there. Bad reads
  // return 0 and a bad write changes nothing, which makes three reports in all.
  EXPECT_EQ(s.GetAt(2), 0);
  EXPECT_EQ(s[-1], 0);
  s.SetAt(5, 'x');
  EXPECT_EQ(s, CSTR("ab"));
  EXPECT_EQ(sink.Texts(CaptureSink::Error).size(), 3u);
  EXPECT_TRUE(sink.Contains("CString index out of range"));
}

TEST(CStringBasics, BufferAccessForSystemCalls)
{
  CString s;
  // Room for 260 units to be written directly. Until ReleaseBuffer is called, the stored length
  // does not match what was written.
  CStringChar *p = s.GetBuffer(260);
  const CStringChar text[] = {'C', ':', '\\', 0};
  for (int i = 0; i < 4; ++i) p[i] = text[i];
  s.ReleaseBuffer();
  EXPECT_EQ(s, CSTR("C:\\"));
  // GetBuffer(0) keeps the text, so a zero at index 1 cuts "C:\" down to "C" on release.
  s.GetBuffer(0)[1] = 0;
  s.ReleaseBuffer(); // up to the new terminator
  EXPECT_EQ(s, CSTR("C"));
  s.GetBufferSetLength(3)[1] = 'x';
  s.GetBuffer()[2] = 'y';
  // An explicit length is taken as given, without looking for a zero.
  s.ReleaseBuffer(3);
  EXPECT_EQ(s, CSTR("Cxy"));
  CString unterminated;
  CStringChar *q = unterminated.GetBuffer(2);
  // Index 2 is the place kept for the terminator beyond the 2 units asked for. Overwriting it
  // leaves no zero to find, so the release has to stop by itself and write a new one.
  q[0] = q[1] = q[2] = 'z';
  unterminated.ReleaseBuffer(-1); // no zero inside: stops at the capacity
  EXPECT_GE(unterminated.GetLength(), 2);
  EXPECT_EQ(unterminated.GetString()[unterminated.GetLength()], 0);
}

TEST(CStringBasics, Numbers)
{
  EXPECT_EQ(CString::FromInt(0), CSTR("0"));
  EXPECT_EQ(CString::FromInt(-42), CSTR("-42"));
  // The smallest 64-bit value, written as a subtraction because its digits alone do not fit a
  // signed literal. Its positive counterpart does not fit either, so simply negating it would
  // overflow.
  EXPECT_EQ(CString::FromInt(-9223372036854775807LL - 1), CSTR("-9223372036854775808"));
  EXPECT_EQ(CString::FromUnsigned(4294967295u), CSTR("4294967295"));
  EXPECT_EQ(CString::FromHex(0xBEEF), CSTR("BEEF"));
  // The second argument is the least number of digits, filled with zeros on the left; with 0 a
  // value of 0 still prints one digit.
  EXPECT_EQ(CString::FromHex(0x1F, 8), CSTR("0000001F"));
  EXPECT_EQ(CString::FromHex(0, 0), CSTR("0"));
}

TEST(CStringConversion, Utf8RoundTrips)
{
  const std::u16string texts[] = {
    u"", u"plain ascii", u"Gr\u00FC\u00DFe \u00E9t\u00E9", u"\u65E5\u672C\u8A9E", u"\u20AC 5",
    u"\U0001F3AE pad \U00010348", // surrogate pairs
    u"\uFFFD\uFFFF",
  };
  for (const std::u16string &u : texts)
  {
    CString s = FromUnits(u);
    std::string utf8 = s.ToUtf8();
    EXPECT_EQ(Units(CString::FromUtf8(utf8)), u);
  }
  // One character beyond U+FFFF takes four bytes in UTF-8 and two units, a surrogate pair, in
  // CString.
  EXPECT_EQ(CString::FromUtf8("\xF0\x9F\x8E\xAE").GetLength(), 2);
  EXPECT_EQ(CString(CSTR("\U0001F3AE")).ToUtf8(), "\xF0\x9F\x8E\xAE");
  EXPECT_EQ(CString(CSTR("\u00E9")).ToUtf8(), "\xC3\xA9");
  // The length is given because a literal would end at the zero; the conversion must keep all 3
  // units.
  std::string withZero("a\0b", 3);
  EXPECT_EQ(CString::FromUtf8(withZero).GetLength(), 3);
}

TEST(CStringConversion, MalformedUtf8BecomesReplacement)
{
  struct Case
  {
    std::string in;
    std::u16string want;
  };
  // A valid beginning that is cut off becomes one U+FFFD as a whole. A byte that cannot continue
  // the sequence is judged again on its own: in E0 80 AF, 80 may not follow E0, so each of the
  // three bytes gives its own U+FFFD.
  const Case cases[] = {
    {"\x80", u"\uFFFD"},                            // lone continuation
    {"a\xC3", u"a\uFFFD"},                          // cut two-byte form
    {"\xE6\x97", u"\uFFFD"},                        // cut three-byte form
    {"\xF0\x9F\x8E", u"\uFFFD"},                    // cut four-byte form
    {"\xC0\xAF", u"\uFFFD\uFFFD"},                  // overlong '/'
    {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},        // overlong three-byte
    {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},        // encoded surrogate
    {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
    {"\xF5\xFF", u"\uFFFD\uFFFD"},
    {"\xC3(x", u"\uFFFD(x"},                        // bad continuation is read again
    {"\xEF\xBF\xBD", u"\uFFFD"},
    {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case &c : cases) EXPECT_EQ(Units(CString::FromUtf8(c.in)), c.want) << testing::PrintToString(c.in);
  // Unpaired surrogates going out.
  EXPECT_EQ(FromUnits(std::u16string(1, u'\xD800') + u"x").ToUtf8(), "\xEF\xBF\xBDx");
  // A low surrogate with nothing before it to pair with also becomes the three bytes of U+FFFD.
  EXPECT_EQ(FromUnits(u"x" + std::u16string(1, u'\xDC00')).ToUtf8(), "x\xEF\xBF\xBD");
  EXPECT_TRUE(CString::FromUtf8(nullptr).IsEmpty());
}

#if !defined(_WIN32)
// Natively the ANSI page is Windows-1252 on every machine.
TEST(CStringConversion, AnsiIsWindows1252Natively)
{
  struct Case
  {
    std::u16string text;
    std::string ansi;
    bool lossy;
  };
  const Case cases[] = {
    {u"Caf\u00E9 \u00FF", "Caf\xE9 \xFF", false},
    {u"\u20AC\u2122\u0178", "\x80\x99\x9F", false},
    {u"\u0081\u009D", "\x81\x9D", false},
    {u"\u0100", "?", true},       // no best-fit 'A'
    {u"a\u4E2Db", "a?b", true},
    {u"\U0001F3AE", "?", true},   // one character, one '?'
    {u"\u0080", "?", true},       // a C1 control the page maps elsewhere
  };
  for (const Case &c : cases)
  {
    // Starts as the opposite of the expected value, so the check fails if ToAnsi leaves the flag
    // unset.
    bool lossy = !c.lossy;
    EXPECT_EQ(FromUnits(c.text).ToAnsi(&lossy), c.ansi);
    EXPECT_EQ(lossy, c.lossy);
    // Lossy texts are left out, since a '?' cannot be turned back into what it replaced.
    if (!c.lossy)
    {
      EXPECT_EQ(Units(CString::FromAnsi(c.ansi)), c.text);
    }
  }
}
#else
TEST(CStringConversion, AnsiUsesTheSystemPageWithoutBestFit)
{
  bool lossy = true;
  EXPECT_EQ(CString(CSTR("plain text")).ToAnsi(&lossy), "plain text");
  EXPECT_FALSE(lossy);
  EXPECT_EQ(CString::FromAnsi("plain text"), CSTR("plain text"));
  // U+0100 has a best-fit 'A' in the Western pages; it must not be used.
  // Whatever the page, a private-use character has no form in it.
  const std::u16string odd[] = {u"\u0100", u"\uE000", u"\U0001F3AE"};
  for (const std::u16string &u : odd)
  {
    lossy = false;
    std::string out = FromUnits(u).ToAnsi(&lossy);
    // With UTF-8 as the system page these characters can be represented, so no loss is to be
    // expected.
    if (GetACP() != CP_UTF8)
    {
      EXPECT_TRUE(lossy) << testing::PrintToString(out);
      EXPECT_EQ(out.find('A'), std::string::npos);
    }
  }
  // The exact bytes are known for page 1252 alone, so the check runs just there.
  if (GetACP() == 1252)
  {
    EXPECT_EQ(CString(CSTR("Caf\u00E9\u20AC")).ToAnsi(&lossy), "Caf\xE9\x80");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(CString::FromAnsi("Caf\xE9\x80"), CSTR("Caf\u00E9\u20AC"));
  }
}
#endif

TEST(CStringArrays, GrowthAndRelocationInAnAutoArray)
{
  AutoArray<CString> strings;
  for (int i = 0; i < 500; ++i) strings.Add(CSTR("item ") + CString::FromInt(i));
  strings.Insert(0, CString(CSTR("first")));
  // After the insert, index i holds item i - 1. Deleting 50 entries from index 100 removes items
  // 99 to 148, so index 100 now holds item 149 and 501 entries become 451.
  strings.Delete(100, 50);
  ASSERT_EQ(strings.Size(), 451);
  EXPECT_EQ(strings[0], CSTR("first"));
  EXPECT_EQ(strings[1], CSTR("item 0"));
  EXPECT_EQ(strings[99], CSTR("item 98"));
  EXPECT_EQ(strings[100], CSTR("item 149"));
  EXPECT_EQ(strings[450], CSTR("item 499"));
  // The argument refers to storage that growing may move, so the array has to copy it before the
  // old storage goes.
  strings.Add(strings[5]); // adding its own element while it grows
  EXPECT_EQ(strings[451], CSTR("item 4"));
  strings.Resize(3);
  // Growing again must give empty texts, not what stood there before the array was cut to 3.
  strings.Resize(5);
  EXPECT_TRUE(strings[4].IsEmpty());
  AutoArray<CString> copy(strings);
  copy[0] += CSTR("!");
  EXPECT_EQ(strings[0], CSTR("first"));
}

TEST(CStringArrays, OrderedArraysAndBadIndexes)
{
  CStringArray a;
  EXPECT_EQ(a.Add(CSTR("one")), 0);
  EXPECT_EQ(a.Add(CSTR("three")), 1);
  a.InsertAt(1, CSTR("two"));
  // The inserted element itself shifts while room is made. From one, two, three the result is
  // three, three, one, two, three.
  a.InsertAt(0, a[2], 2); // an element of the same array
  ASSERT_EQ(a.GetSize(), 5);
  EXPECT_EQ(a[0], CSTR("three"));
  EXPECT_EQ(a[1], CSTR("three"));
  EXPECT_EQ(a.GetAt(2), CSTR("one"));
  a.RemoveAt(0, 2);
  EXPECT_EQ(a.GetUpperBound(), 2);
  CStringArray b;
  b.Copy(a);
  // Appending an array to itself must stop at the 3 elements it had at the start.
  b.Append(b);
  ASSERT_EQ(b.GetSize(), 6);
  EXPECT_EQ(b[5], CSTR("three"));
  // Setting index 8 of 6 elements grows the array to 9 and leaves indexes 6 and 7 empty.
  b.SetAtGrow(8, CSTR("far"));
  EXPECT_EQ(b.GetSize(), 9);
  EXPECT_TRUE(b[7].IsEmpty());
  {
    CaptureSink sink;
    EXPECT_TRUE(a.GetAt(3).IsEmpty());
    // A bad index yields a spare element, so the assignment does not touch the array. The next
    // read at a bad index must be empty again and not show this text.
    a[-1] = CSTR("scratch only");
    EXPECT_TRUE(a[99].IsEmpty());
    // Index 2 is valid, but two elements from there pass the end of 3, so nothing is removed.
    // Together with the insert past the end and the negative size, this makes six reports.
    a.RemoveAt(2, 2);
    a.InsertAt(4, CSTR("x"));
    a.SetSize(-1);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(sink.Texts(CaptureSink::Error).size(), 6u);
    EXPECT_TRUE(sink.Contains("Array index out of range"));
  }

  // Counts its own destructions, so the test can tell who deletes the items.
  struct Item : CObject
  {
    explicit Item(int *deaths) : _deaths(deaths) {}
    ~Item() override { ++*_deaths; }
    int *_deaths;
  };
  int deaths = 0;
  CObArray owned;
  for (int i = 0; i < 3; ++i) owned.Add(new Item(&deaths));
  for (CObject *o : owned) delete o; // the holder owns the items
  // RemoveAll drops the pointers without deleting what they point to; the count stays at the 3
  // from the loop above.
  owned.RemoveAll();
  EXPECT_EQ(deaths, 3);
  EXPECT_TRUE(owned.IsEmpty());

  CPtrArray pointers;
  pointers.SetSize(2);
  EXPECT_EQ(pointers[1], nullptr);
  CArray<int> numbers;
  numbers.SetSize(3);
  numbers[1] = 7;
  // Elements added by SetSize start at zero, so the sum is 7 + 0.
  EXPECT_EQ(numbers.GetAt(1) + numbers.GetAt(0), 7);
}

TEST(CStringThreads, CriticalSectionGuardsSharedText)
{
  CCriticalSection lock;
  CString shared;
  auto worker = [&](CStringChar ch) {
    for (int i = 0; i < 2000; ++i)
    {
      CSingleLock guard(&lock, true);
      EXPECT_TRUE(guard.IsLocked());
      // The guard already holds the section, so this would hang with a lock that is not recursive.
      // The Unlock below undoes this level alone, and the guard keeps the section until the end of
      // the pass.
      lock.Lock(); // recursive
      shared += ch;
      lock.Unlock();
    }
  };
  std::thread a(worker, CStringChar('a')), b(worker, CStringChar('b'));
  a.join();
  b.join();
  // Both threads are joined, so reading without the lock is fine here. An append lost to a race
  // would make the length less than 2 * 2000.
  CString copy(shared);
  EXPECT_EQ(copy.GetLength(), 4000);
  EXPECT_EQ(copy.Remove('a'), 2000);
}
