/*
 * Checks how numbers, lists, pairs and bools are turned into byte vectors and read back, for
 * vectors of unsigned char and of char. The writer tests compare exact byte images, the round-trip
 * tests feed what a writer appended to the matching reader, and the misuse tests run tables of bad
 * calls through ExpectFatal. ExpectFatal relies on CaptureFatal to collect both the thrown string
 * and the printed block, so a change to an error's wording or to its reported source line shows up
 * here. Tests whose expected values spell out native byte order skip themselves unless
 * LittleEndian() holds; the others compare values that do not depend on it.
 */
#include "GenericUtils/char_casting_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GenericUtils/init_utils.h"

namespace {

// The two vector types select between the overloads under test, so a case written with Bytes says
// nothing about the SignedBytes form, which reports its errors from other source lines.
typedef std::vector<unsigned char> Bytes;
typedef std::vector<char> SignedBytes;
typedef std::pair<unsigned long long, unsigned long long> SlicePair;
// Takes 32 bytes when written: four 8-byte integers in the order first.first, first.second,
// second.first, second.second.
typedef std::pair<SlicePair, SlicePair> PairSlicePair;

// What one call did on its way out. Both parts are needed because the message is checked in the
// thrown string and the source position in the printed text.
struct Fatal {
  std::string thrown;  // "no throw" when nothing was thrown
  std::string output;  // what was printed
};

// Runs the call with standard output captured and turns a thrown std::string into data. Only that
// type is caught, as the errors tested here are thrown as plain strings.
Fatal CaptureFatal(const std::function<void()> &call) {
  // The marker stays when the call returns normally, so a missing error fails the comparison in
  // ExpectFatal with a readable text rather than an empty one.
  Fatal fatal = {"no throw", ""};
  testing::internal::CaptureStdout();
  try {
    call();
  } catch (const std::string &text) {
    fatal.thrown = text;
  }
  // Fetched after the try block so that both paths end the capture: googletest allows one stdout
  // capture at a time, and the next case starts a new one.
  fatal.output = testing::internal::GetCapturedStdout();
  return fatal;
}

// Checks the thrown text and the source named in the printed block.
void ExpectFatal(const std::function<void()> &call, const std::string &message,
                 const std::string &where) {
  const Fatal fatal = CaptureFatal(call);
  // The whole string must match, so the message passed in is the bare text without the LOG_FATAL
  // prefix and the quotes.
  EXPECT_EQ(fatal.thrown, "LOG_FATAL '" + message + "'");
  EXPECT_NE(fatal.output.find("FATAL ERROR in " + where + ":"), std::string::npos) << fatal.output;
}

// Converts byte by byte and keeps the bit patterns, so 0xFF becomes -1 where char is signed. This
// lets an unsigned image serve as input or expected value for the char overloads.
SignedBytes ToSigned(const Bytes &bytes) { return SignedBytes(bytes.begin(), bytes.end()); }

// The tests treat 2 as the code for little-endian; with another result the tests that spell out
// native images are skipped, not failed.
bool LittleEndian() { return GetEndianness() == 2; }

// ---------------------------------------------------------------------------------------------
// Big-endian and native integer readers.
// ---------------------------------------------------------------------------------------------

TEST(ByteStringToValueTest, ReadsBigEndianOnAnyMachine) {
  // The arguments are start, end (exclusive) and the bytes. The first byte is the most significant
  // whatever the machine's own order, so this test needs no skip.
  EXPECT_EQ(ByteStringToValue<int>(0, 4, {0x12, 0x34, 0x56, 0x78}), 0x12345678);
  // The same byte 0xFF gives -1 here and 255 on the next line: the sign comes from the target type
  // alone.
  EXPECT_EQ(ByteStringToValue<char>(0, 1, {0xFF}), -1);
  EXPECT_EQ(ByteStringToValue<unsigned char>(0, 1, {0xFF}), 255);
  // 0x8000 has just the top bit set, which is the smallest short; the unsigned case below reads
  // 0x8001 as 32768 + 1.
  EXPECT_EQ(ByteStringToValue<short>(0, 2, {0x80, 0x00}), -32768);
  EXPECT_EQ(ByteStringToValue<unsigned short>(0, 2, {0x80, 0x01}), 32769);
  EXPECT_EQ(ByteStringToValue<int>(0, 4, {0xFF, 0xFF, 0xFF, 0xFE}), -2);
  EXPECT_EQ(ByteStringToValue<unsigned int>(0, 4, {0xFF, 0xFF, 0xFF, 0xFE}), 4294967294u);
  // The top bit must survive being shifted through all eight bytes: 0x80 followed by seven zero
  // bytes is LLONG_MIN.
  EXPECT_EQ(ByteStringToValue<long long>(0, 8, {0x80, 0, 0, 0, 0, 0, 0, 0}), LLONG_MIN);
  EXPECT_EQ(ByteStringToValue<unsigned long long>(0, 8, {1, 2, 3, 4, 5, 6, 7, 8}),
            0x0102030405060708ull);
  // Bytes outside [start, end) are ignored.
  EXPECT_EQ(ByteStringToValue<short>(1, 3, {0xAA, 0x12, 0x34, 0xBB}), 0x1234);
  // Bytes that the vector lacks count as zero low-order bytes.
  EXPECT_EQ(ByteStringToValue<int>(2, 6, {0x01, 0x02, 0x12, 0x34}), 0x12340000);
}

TEST(CharVectorToValueTest, ReadsNativeOrder) {
  // The reader takes bytes in the machine's order, so on a big-endian machine the same input would
  // give other numbers.
  if (!LittleEndian()) GTEST_SKIP() << "expected values are little-endian images";
  // The first byte is the lowest here: 12 34 56 78 reads as 0x78563412, the reverse of what
  // ByteStringToValue makes of it.
  EXPECT_EQ(CharVectorToValue<int>(0, 4, {0x12, 0x34, 0x56, 0x78}), 0x78563412);
  // Start 1 passes over 0xAA; the remaining FE FF FF FF has its low byte first and gives
  // 0xFFFFFFFE.
  EXPECT_EQ(CharVectorToValue<unsigned int>(1, 5, {0xAA, 0xFE, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFEu);
  EXPECT_EQ(CharVectorToValue<long long>(0, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
            -1);
  // Missing bytes at the end of the range count as zero.
  EXPECT_EQ(CharVectorToValue<unsigned long long>(0, 8, {0x01, 0x02, 0x03}), 0x030201ull);
  // Of the range 2 to 6 only byte 2 is held. It becomes the low byte and the three missing ones
  // are zero, so the result is 255 and not -1. ByteStringToValue differs: there the bytes held are
  // the high-order ones.
  EXPECT_EQ(CharVectorToValue<int>(2, 6, {0xAA, 0xBB, 0xFF}), 0xFF);
}

TEST(IntegerReadersTest, Misuse) {
  // The line numbers joined to this are those of the checks in the header, so adding or removing
  // lines above such a check means updating the expected numbers here.
  const std::string header = "char_casting_utils.h, line ";
  const std::string size3 =
      "Cannot cast a buffer of size 3 as the indicated "
      "numeric type of 4 bytes (wrong number of "
      "bytes).";
  // Captured by reference in the cases below, so both vectors have to outlive the loop that runs
  // them.
  const Bytes four = {1, 2, 3, 4};
  const Bytes six = {1, 2, 3, 4, 5, 6};
  struct Case {
    std::function<void()> call;
    std::string message;
    std::string where;
  };
  // Two checks are told apart: first that start lies inside the buffer, then that end - start
  // equals the size of the type. The range 5 to 4 passes the first, as 5 is below 6, and fails the
  // second: its length wraps around in unsigned arithmetic to 2^64 - 1, the 18446744073709551615
  // in the message, which assumes a 64-bit size_t.
  const Case cases[] = {
      {[] { ByteStringToValue<int>(0, 4, {}); }, "Start index exceeds buffer size.", header + "51"},
      {[&] { ByteStringToValue<int>(4, 8, four); }, "Start index exceeds buffer size.",
       header + "51"},
      // The start test comes first even when the length is wrong too.
      {[&] { ByteStringToValue<int>(4, 5, four); }, "Start index exceeds buffer size.",
       header + "51"},
      {[&] { ByteStringToValue<int>(0, 3, four); }, size3, header + "56"},
      {[&] { ByteStringToValue<int>(2, 2, four); },
       "Cannot cast a buffer of size 0 as the indicated numeric type of 4 "
       "bytes (wrong number of "
       "bytes).",
       header + "56"},
      {[&] { ByteStringToValue<short>(5, 4, six); },
       "Cannot cast a buffer of size 18446744073709551615 as the indicated "
       "numeric type of 2 "
       "bytes (wrong number of bytes).",
       header + "56"},
      {[] { CharVectorToValue<long long>(0, 8, {}); }, "Start index exceeds buffer size.",
       header + "184"},
      {[&] { CharVectorToValue<int>(0, 3, four); }, size3, header + "189"},
  };
  for (const Case &c : cases) ExpectFatal(c.call, c.message, c.where);
}

// ---------------------------------------------------------------------------------------------
// Encodings written.
// ---------------------------------------------------------------------------------------------

TEST(CharCastingWritersTest, EncodingsAppendAfterExistingBytes) {
  // The integer images below are in native order. The double and bool images are not, but they
  // share the table and are skipped with it.
  if (!LittleEndian()) GTEST_SKIP() << "expected values are little-endian images";
  struct Case {
    const char *what;
    std::function<bool(Bytes *)> write;
    // Just the bytes the writer adds; the byte already in the vector is put in front by the loop.
    Bytes appended;
  };
  // Integers are written low byte first here, so 256 as a 64-bit value is 0, 1 and six zeros.
  // Doubles go the other way, sign and exponent first: 1.0 is 0x3FF0000000000000 and starts with
  // 3F F0, -2.5 is 0xC004000000000000 and starts with C0 04.
  const Case cases[] = {
      {"bool true", [](Bytes *v) { return BoolToCharVector(true, v); }, {0x01}},
      {"bool false", [](Bytes *v) { return BoolToCharVector(false, v); }, {0x00}},
      {"int32 1", [](Bytes *v) { return Int32ToCharVector(1, v); }, {1, 0, 0, 0}},
      {"int32 -2", [](Bytes *v) { return Int32ToCharVector(-2, v); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"uint32", [](Bytes *v) { return Uint32ToCharVector(0x01020304u, v); }, {4, 3, 2, 1}},
      {"int64 -1",
       [](Bytes *v) { return Int64ToCharVector(-1LL, v); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"uint64 256",
       [](Bytes *v) { return Uint64ToCharVector(256LL, v); },
       {0, 1, 0, 0, 0, 0, 0, 0}},
      {"slice",
       [](Bytes *v) { return SliceToCharVector(0x0807060504030201ull, v); },
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"double 1.0",
       [](Bytes *v) { return DoubleToCharVector(1.0, v); },
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"double -2.5",
       [](Bytes *v) { return DoubleToCharVector(-2.5, v); },
       {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
      {"slice pair",
       [](Bytes *v) { return SlicePairToCharVector(SlicePair(1, 2), v); },
       {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}},
      {"int32 list",
       [](Bytes *v) {
         // A list is its elements back to back with no count in front, so a reader has to derive
         // the count from the number of bytes.
         return Int32VectorToCharVector({1, 256}, v);
       },
       {1, 0, 0, 0, 0, 1, 0, 0}},
      {"double list",
       [](Bytes *v) {
         return DoubleVectorToCharVector({1.0, -2.5}, v);
       },
       {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
      {"empty list", [](Bytes *v) { return Int64VectorToCharVector({}, v); }, {}},
      {"bool list 3",
       [](Bytes *v) {
         // The last bool lands in bit 0, so true, false, true is binary 101, which is 0x05, and
         // the five upper bits stay zero.
         return BoolVectorToCharVector({true, false, true}, v);
       },
       {0x05}},
      // Ten bools: bools 0 and 1 in bits 1 and 0 of the first byte, then eight
      // from bit 7 down.
      {"bool list 10",
       [](Bytes *v) {
         // With 10 bools the first byte takes the 10 - 8 = 2 left over: true, false is binary 10,
         // or 0x02. The other eight read 11000001, or 0xC1.
         return BoolVectorToCharVector(
             {true, false, true, true, false, false, false, false, false, true}, v);
       },
       {0x02, 0xC1}},
      {"bool list 8",
       [](Bytes *v) {
         // Exactly eight bools fill one byte, 01000001 or 0x41, with no partial byte in front.
         return BoolVectorToCharVector({false, true, false, false, false, false, false, true}, v);
       },
       {0x41}},
  };
  for (const Case &c : cases) {
    // Starting from a vector that is not empty shows that the writers append: one that cleared or
    // overwrote its output would lose the 0xAA.
    Bytes bytes = {0xAA};
    // The empty list has to return true as well and leave the vector at its single 0xAA.
    EXPECT_TRUE(c.write(&bytes)) << c.what;
    Bytes expected = {0xAA};
    expected.insert(expected.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(bytes, expected) << c.what;
  }
}

TEST(CharCastingWritersTest, SignedAndUnsignedFormsWriteTheSameBytes) {
  // The all-ones value gives bytes of 0xFF, where char and unsigned char differ as numbers, so a
  // faulty conversion in either form would show.
  const PairSlicePair quad(SlicePair(1, 0xFFFFFFFFFFFFFFFFull), SlicePair(3, 4));
  Bytes u;
  SignedBytes s;
  // Each line appends the same value to both vectors, which grow side by side to be compared once
  // at the end. The order must stay the same for both.
  EXPECT_TRUE(BoolToCharVector(true, &u) && BoolToCharVector(true, &s));
  EXPECT_TRUE(Int32ToCharVector(-7, &u) && Int32ToCharVector(-7, &s));
  EXPECT_TRUE(Uint32ToCharVector(4000000000u, &u) && Uint32ToCharVector(4000000000u, &s));
  EXPECT_TRUE(Int64ToCharVector(-9, &u) && Int64ToCharVector(-9, &s));
  EXPECT_TRUE(Uint64ToCharVector(9, &u) && Uint64ToCharVector(9, &s));
  EXPECT_TRUE(SliceToCharVector(10, &u) && SliceToCharVector(10, &s));
  EXPECT_TRUE(PairSlicePairToCharVector(quad, &u) && PairSlicePairToCharVector(quad, &s));
  EXPECT_TRUE(DoubleToCharVector(0.1, &u) && DoubleToCharVector(0.1, &s));
  EXPECT_TRUE(Uint32VectorToCharVector({1, 2}, &u) && Uint32VectorToCharVector({1, 2}, &s));
  // This writer takes signed values although its name says unsigned; -1 is stored as eight 0xFF
  // bytes.
  EXPECT_TRUE(Uint64VectorToCharVector({-1}, &u) && Uint64VectorToCharVector({-1}, &s));
  EXPECT_TRUE(SliceVectorToCharVector({5}, &u) && SliceVectorToCharVector({5}, &s));
  EXPECT_TRUE(SlicePairVectorToCharVector({SlicePair(6, 7)}, &u) &&
              SlicePairVectorToCharVector({SlicePair(6, 7)}, &s));
  EXPECT_TRUE(PairSlicePairVectorToCharVector({quad}, &u) &&
              PairSlicePairVectorToCharVector({quad}, &s));
  EXPECT_TRUE(BoolVectorToCharVector({true, true}, &u) && BoolVectorToCharVector({true, true}, &s));
  EXPECT_EQ(ToSigned(u), s);
  // One term per writer call, in order, 146 bytes in all. Two 32-bit elements make 8, a pair of
  // pairs 32, and a bool or a list of two bools 1. A new call above needs its own term here, which
  // also catches both forms dropping the same bytes.
  EXPECT_EQ(u.size(), 1u + 4 + 4 + 8 + 8 + 8 + 32 + 8 + 8 + 8 + 8 + 16 + 32 + 1);
}

TEST(CharCastingWritersTest, NullOutputs) {
  const std::string where = "char_casting_utils.cc, line ";
  struct Case {
    std::function<void()> call;
    const char *line;
  };
  // The casts choose the overload: a bare nullptr would fit both vector types and not compile. The
  // empty lists show that the null test comes before the elements are looked at.
  const Case cases[] = {
      {[] { BoolToCharVector(true, static_cast<Bytes *>(nullptr)); }, "37"},
      {[] { BoolToCharVector(true, static_cast<SignedBytes *>(nullptr)); }, "373"},
      {[] { BoolVectorToCharVector({}, static_cast<Bytes *>(nullptr)); }, "42"},
      {[] { BoolVectorToCharVector({}, static_cast<SignedBytes *>(nullptr)); }, "378"},
      {[] { DoubleToCharVector(1.0, static_cast<Bytes *>(nullptr)); }, "326"},
      {[] { DoubleToCharVector(1.0, static_cast<SignedBytes *>(nullptr)); }, "666"},
      {[] { DoubleVectorToCharVector({}, static_cast<Bytes *>(nullptr)); }, "337"},
      {[] { DoubleVectorToCharVector({}, static_cast<SignedBytes *>(nullptr)); }, "677"},
  };
  for (const Case &c : cases) ExpectFatal(c.call, "Null input.", where + c.line);
  // The writers without a null test of their own refuse it quietly.
  EXPECT_FALSE(Int32ToCharVector(1, static_cast<Bytes *>(nullptr)));
  // An empty list has nothing to write, yet a null output is still reported as false.
  EXPECT_FALSE(SlicePairVectorToCharVector({}, static_cast<SignedBytes *>(nullptr)));
}

// ---------------------------------------------------------------------------------------------
// Round trips and readers.
// ---------------------------------------------------------------------------------------------

template <typename Byte>
void ExpectRoundTrips() {
  // The digits all differ, so bytes in the wrong order or swapped halves cannot cancel out. Values
  // are compared here and not images, so the test runs on machines of either byte order.
  const SlicePair pair(0x0123456789ABCDEFull, 42);
  const PairSlicePair quad(pair, SlicePair(ULLONG_MAX, 0));
  // Shared by the steps below and cleared before each write, because writers append: leftover
  // bytes would be read first or make the size wrong.
  std::vector<Byte> v;

  BoolToCharVector(true, &v);
  EXPECT_TRUE(CharVectorToBool(v));
  // Writers store true as 1, but the reader also takes 2 as true, so it tests for nonzero rather
  // than for 1.
  v = {2};
  EXPECT_TRUE(CharVectorToBool(v));
  v = {0};
  EXPECT_FALSE(CharVectorToBool(v));

  v.clear();
  Int32ToCharVector(INT_MIN, &v);
  EXPECT_EQ(CharVectorToInt32(v), INT_MIN);
  v.clear();
  Uint32ToCharVector(UINT_MAX - 1, &v);
  EXPECT_EQ(CharVectorToUint32(v), UINT_MAX - 1);
  v.clear();
  Int64ToCharVector(LLONG_MIN + 3, &v);
  EXPECT_EQ(CharVectorToInt64(v), LLONG_MIN + 3);
  v.clear();
  Uint64ToCharVector(-1, &v);  // written from a signed value, read back unsigned
  EXPECT_EQ(CharVectorToUint64(v), ULLONG_MAX);
  v.clear();
  SliceToCharVector(0xFEDCBA9876543210ull, &v);
  EXPECT_EQ(CharVectorToSlice(v), 0xFEDCBA9876543210ull);

  // Chosen for their bits: 0.1 has no exact binary form, 1e-300 has a very small exponent, and
  // -0.0 differs from 0.0 only in its sign bit.
  const double doubles[] = {1.0, -2.5, 0.1, 1e-300, -0.0, 6.02214076e23};
  for (const double d : doubles) {
    v.clear();
    DoubleToCharVector(d, &v);
    const double back = CharVectorToDouble(v);
    // Compares the bits, since == holds between -0.0 and 0.0 and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof(double)), 0) << d;
  }

  v.clear();
  SlicePairToCharVector(pair, &v);
  EXPECT_EQ(CharVectorToSlicePair(v), pair);
  v.clear();
  PairSlicePairToCharVector(quad, &v);
  EXPECT_EQ(CharVectorToPairSlicePair(v), quad);

  v.clear();
  // The reader gets its three elements from 12 bytes divided by 4; the negative value in the
  // middle would spoil its neighbours if the sign spread beyond its own four bytes.
  Int32VectorToCharVector({1, -1, INT_MAX}, &v);
  EXPECT_EQ(CharVectorToInt32Vector(v), std::vector<int>({1, -1, INT_MAX}));
  v.clear();
  Uint32VectorToCharVector({0, UINT_MAX}, &v);
  EXPECT_EQ(CharVectorToUint32Vector(v), std::vector<unsigned int>({0, UINT_MAX}));
  v.clear();
  Int64VectorToCharVector({LLONG_MIN, 5}, &v);
  EXPECT_EQ(CharVectorToInt64Vector(v), std::vector<long long>({LLONG_MIN, 5}));
  v.clear();
  Uint64VectorToCharVector({-1, 7}, &v);
  // The -1 written from a signed list comes back as ULLONG_MAX: the same 64 bits, read as
  // unsigned.
  EXPECT_EQ(CharVectorToUint64Vector(v), std::vector<unsigned long long>({ULLONG_MAX, 7}));
  v.clear();
  SliceVectorToCharVector({3, 9}, &v);
  EXPECT_EQ(CharVectorToSliceVector(v), std::vector<unsigned long long>({3, 9}));
  v.clear();
  DoubleVectorToCharVector({0.5, -1e10}, &v);
  EXPECT_EQ(CharVectorToDoubleVector(v), std::vector<double>({0.5, -1e10}));
  v.clear();
  SlicePairVectorToCharVector({pair, SlicePair(5, 6)}, &v);
  EXPECT_EQ(CharVectorToSlicePairVector(v), std::vector<SlicePair>({pair, SlicePair(5, 6)}));
  v.clear();
  PairSlicePairVectorToCharVector({quad, quad}, &v);
  EXPECT_EQ(CharVectorToPairSlicePairVector(v), std::vector<PairSlicePair>({quad, quad}));

  // Bool lists come back padded in front with false up to a multiple of eight.
  v.clear();
  BoolVectorToCharVector({true, false, true}, &v);
  // The byte holds no count, so the reader returns all eight bits, from bit 7 down: five false
  // values, then the three written. A caller who needs the exact length has to keep it elsewhere.
  EXPECT_EQ(CharVectorToBoolVector(v),
            std::vector<bool>({false, false, false, false, false, true, false, true}));
  v.clear();
  const std::vector<bool> nine = {true, true, false, false, true, false, true, false, true};
  BoolVectorToCharVector(nine, &v);
  // Nine bools take two bytes, and 16 - 9 leaves seven false values in front.
  std::vector<bool> padded(7, false);
  padded.insert(padded.end(), nine.begin(), nine.end());
  EXPECT_EQ(CharVectorToBoolVector(v), padded);
  // Empty input gives an empty list for bools and doubles, unlike the int list reader, for which
  // the misuse test below expects a fatal error.
  EXPECT_TRUE(CharVectorToBoolVector(std::vector<Byte>()).empty());
  EXPECT_TRUE(CharVectorToDoubleVector(std::vector<Byte>()).empty());
}

// The byte type cannot be deduced, as the template takes no arguments; naming it picks the vector
// type and with it the set of overloads exercised.
TEST(CharCastingReadersTest, RoundTripsUnsignedBytes) { ExpectRoundTrips<unsigned char>(); }
TEST(CharCastingReadersTest, RoundTripsSignedBytes) { ExpectRoundTrips<char>(); }

TEST(CharCastingReadersTest, SingleIntegersFromPartialVectors) {
  if (!LittleEndian()) GTEST_SKIP() << "expected values are little-endian images";
  // Unsigned bytes: a short vector is completed with zeros, extra bytes are
  // ignored.
  EXPECT_EQ(CharVectorToInt32(Bytes({0x34, 0x12})), 0x1234);
  // The fifth byte, 0xFF, lies beyond the four that an int takes and must not change the result.
  EXPECT_EQ(CharVectorToInt32(Bytes({1, 0, 0, 0, 0xFF})), 1);
  EXPECT_EQ(CharVectorToUint64(Bytes({0xFF})), 0xFFull);
  // Signed bytes: extra bytes are ignored; a short vector is not read past its
  // end.
  EXPECT_EQ(CharVectorToInt32(SignedBytes({1, 0, 0, 0, 9})), 1);
  EXPECT_EQ(CharVectorToInt32(SignedBytes({1})), 1);
  // An empty char vector reads as zero, while the unsigned form treats an empty vector as a start
  // index error, as the misuse test below expects.
  EXPECT_EQ(CharVectorToSlice(SignedBytes()), 0ull);
}

TEST(CharCastingReadersTest, SlicePairRanges) {
  // Each value repeats one byte, so it looks the same in either byte order and no skip is needed,
  // while four different values still show which slice was read.
  const SlicePair a(0x1111111111111111ull, 0x2222222222222222ull);
  const SlicePair b(0x3333333333333333ull, 0x4444444444444444ull);
  Bytes u;
  SlicePairVectorToCharVector({a, b}, &u);
  const SignedBytes s = ToSigned(u);
  // With a single index the range runs from there to the end of the vector: bytes 16 to 31 of 32,
  // which is exactly one pair.
  EXPECT_EQ(CharVectorToSlicePair(16, u), b);
  EXPECT_EQ(CharVectorToSlicePair(16, s), b);
  EXPECT_EQ(CharVectorToSlicePair(0, 16, u), a);
  EXPECT_EQ(CharVectorToSlicePair(0, 16, s), a);
  // The middle 16 bytes hold a.second and b.first.
  EXPECT_EQ(CharVectorToSlicePair(8, 24, u), SlicePair(a.second, b.first));
  EXPECT_EQ(CharVectorToSlicePair(8, 24, s), SlicePair(a.second, b.first));
  // The full 32 bytes can be read as one pair of pairs or as a list of two pairs: the layout is
  // the same, with no separators.
  EXPECT_EQ(CharVectorToPairSlicePair(0, 32, u), PairSlicePair(a, b));
  EXPECT_EQ(CharVectorToSlicePairVector(16, u), std::vector<SlicePair>({b}));
  EXPECT_EQ(CharVectorToSlicePairVector(16, 32, s), std::vector<SlicePair>({b}));
  EXPECT_EQ(CharVectorToPairSlicePairVector(0, u), std::vector<PairSlicePair>({{a, b}}));
  EXPECT_EQ(CharVectorToPairSlicePairVector(0, 32, s), std::vector<PairSlicePair>({{a, b}}));
}

TEST(CharCastingReadersTest, UnsignedSlicePairListCompletesTheLastSlice) {
  if (!LittleEndian()) GTEST_SKIP() << "expected values are little-endian images";
  // 28 bytes are three whole slices and half of a fourth, which is short of the 32 asked for
  // below.
  Bytes bytes(28);
  // Byte i holds i + 1, so each hex digit pair in the expected values tells which position it came
  // from.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i + 1);
  const std::vector<SlicePair> pairs = CharVectorToSlicePairVector(0, 32, bytes);
  // Asserted rather than expected, since indexing pairs[1] in a shorter list would be undefined
  // behaviour.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, 0x0807060504030201ull);
  // The second pair starts at byte 16, which holds 17 or 0x11, the lowest byte of the value.
  EXPECT_EQ(pairs[1].first, 0x1817161514131211ull);
  EXPECT_EQ(pairs[1].second, 0x1C1B1A19ull);  // bytes 24..27, the rest zero
}

TEST(CharCastingReadersTest, Misuse) {
  // Errors found in the shared templates are reported from the header, the others from the source
  // file, so each case names the one whose check fires.
  const std::string cc = "char_casting_utils.cc, line ";
  const std::string h = "char_casting_utils.h, line ";
  const std::string start = "Start index exceeds buffer size.";
  Bytes two_pairs;
  SlicePairVectorToCharVector({SlicePair(1, 2), SlicePair(3, 4)}, &two_pairs);
  const SignedBytes signed_two_pairs = ToSigned(two_pairs);
  // Parentheses make these vectors of that many zero bytes; braces would make a single byte of
  // that value. The sizes miss the multiples needed: 6 is no multiple of 4, and 12 is no multiple
  // of 8.
  const Bytes twenty(20), twelve(12), six(6), two(2);
  struct Case {
    std::function<void()> call;
    std::string message;
    std::string where;
  };
  // The sizes in the messages are those of the range, not of the vector: start 8 in 32 bytes
  // leaves 24. A start of 32 is already outside, as it must be below the size. Empty input to the
  // pair list reader fails in different checks: the char form stops at the start test, the
  // unsigned form at the size test.
  const Case cases[] = {
      {[] { CharVectorToBool(Bytes()); }, "Cannot cast a buffer of size 0 as a Bool.", cc + "20"},
      {[&] { CharVectorToBool(two); }, "Cannot cast a buffer of size 2 as a Bool.", cc + "20"},
      {[&] { CharVectorToBool(ToSigned(two)); }, "Cannot cast a buffer of size 2 as a Bool.",
       cc + "356"},
      {[&] { CharVectorToDouble(six); },
       "Cannot cast a buffer of size 6 as a double (wrong number of bytes).", cc + "294"},
      {[&] { CharVectorToDouble(ToSigned(twelve)); },
       "Cannot cast a buffer of size 12 as a double (wrong number of bytes).", cc + "634"},
      {[] { CharVectorToInt32(Bytes()); }, start, h + "184"},
      {[&] { CharVectorToInt32Vector(six); },
       "Cannot cast a buffer of size 6 as a vector of the indicated numeric "
       "type (wrong number "
       "of bytes).",
       h + "232"},
      {[] { CharVectorToInt32Vector(Bytes()); },
       "Cannot cast a buffer of size 0 as a vector of the indicated numeric "
       "type (wrong number "
       "of bytes).",
       h + "232"},
      {[&] { CharVectorToSliceVector(ToSigned(twelve)); },
       "Cannot cast a buffer of size 12 as a vector of the indicated numeric "
       "type (wrong number "
       "of bytes).",
       h + "429"},
      {[&] { CharVectorToDoubleVector(twelve); },
       "Cannot cast a buffer of size 12 as a vector of doubles (wrong number "
       "of bytes).",
       cc + "310"},
      {[&] { CharVectorToDoubleVector(ToSigned(twelve)); },
       "Cannot cast a buffer of size 12 as a vector of doubles (wrong number "
       "of bytes).",
       cc + "650"},
      {[&] { CharVectorToSlicePair(8, two_pairs); },
       "Cannot cast a buffer of size 24 as two slices (wrong number of bytes).", cc + "160"},
      {[&] { CharVectorToSlicePair(8, signed_two_pairs); },
       "Cannot cast a buffer of size 24 as two slices (wrong number of bytes).", cc + "496"},
      {[&] { CharVectorToSlicePair(32, 48, two_pairs); }, start, cc + "157"},
      {[&] { CharVectorToSlicePair(32, 48, signed_two_pairs); }, start, cc + "493"},
      {[&] { CharVectorToPairSlicePair(16, two_pairs); },
       "Cannot cast a buffer of size 16 as four slices (wrong number of "
       "bytes).",
       cc + "223"},
      {[&] { CharVectorToPairSlicePair(16, signed_two_pairs); },
       "Cannot cast a buffer of size 16 as four slices (wrong number of "
       "bytes).",
       cc + "561"},
      {[&] { CharVectorToPairSlicePair(40, two_pairs); }, start, cc + "220"},
      {[&] { CharVectorToPairSlicePair(40, signed_two_pairs); }, start, cc + "558"},
      {[] { CharVectorToSlicePairVector(SignedBytes()); }, "Start index bigger than buffer.",
       cc + "511"},
      {[] { CharVectorToSlicePairVector(Bytes()); },
       "Cannot cast a buffer of size 0 as a vector of SlicePairs (wrong number "
       "of bytes).",
       cc + "181"},
      {[&] { CharVectorToSlicePairVector(0, 24, signed_two_pairs); },
       "Cannot cast a buffer of size 24 as a vector of SlicePairs (wrong "
       "number of bytes).",
       cc + "520"},
      // The second pair's second Slice would start at byte 24, past the 20
      // bytes held.
      {[&] { CharVectorToSlicePairVector(0, 32, twenty); }, start, h + "184"},
      {[] { CharVectorToPairSlicePairVector(SignedBytes()); }, "Start index bigger than buffer.",
       cc + "580"},
      {[&] { CharVectorToPairSlicePairVector(0, 16, signed_two_pairs); },
       "Cannot cast a buffer of size 16 as a vector of PairSlicePairs (wrong "
       "number of bytes).",
       cc + "589"},
      {[&] { CharVectorToPairSlicePairVector(8, two_pairs); },
       "Cannot cast a buffer of size 24 as a vector of PairSlicePairs (wrong "
       "number of bytes).",
       cc + "248"},
  };
  // One call per case, with non-fatal expectations, so a single run reports every case whose text
  // or position has changed.
  for (const Case &c : cases) ExpectFatal(c.call, c.message, c.where);
}

}  // namespace
