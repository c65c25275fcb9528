/*
 * Checks the tracing of linear terms to columns, the index translation and the file writer against
 * results worked out by hand. Small builders make expression trees and cells; the tracing tests
 * feed one example model to both forms of the lookup and expect the same sets. Failure cases
 * capture standard output to compare the message and also check the partial output. The writer
 * tests run in a fixture that gives them a fresh temporary directory and removes it afterwards.
 */
#include "Regression/linear_terms_by_column.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "MathUtils/data_holder.h"
#include "MathUtils/data_holder_test_support.h"
#include "MathUtils/data_structures.h"

namespace regression {
namespace {

using math_utils::DataHolder;
using math_utils::Expression;
using math_utils::test_cells::Text;

Expression Var(const std::string& name) {
  Expression leaf;
  leaf.var_name_ = name;
  return leaf;
}

Expression Constant(double value) {
  Expression leaf;
  leaf.is_constant_ = true;
  leaf.value_ = value;
  return leaf;
}

// A node owns its operands through unique_ptr, so they are copied in and the arguments stay usable
// by the caller.
Expression Times(const Expression& a, const Expression& b) {
  Expression node;
  node.op_ = math_utils::MATH_OP_MULT;
  node.subterm_one_ = std::make_unique<Expression>(a);
  node.subterm_two_ = std::make_unique<Expression>(b);
  return node;
}

// Header Age, Sex, Time with Sex nominal; legend Constant, Age, I_(Sex=M), Age * I_(Sex=M).
std::vector<Expression> ExampleTerms() {
  // The positions in this list are what the expected sets contain: 0 is the constant, which has no
  // variable and so appears under no column, and 3 is the interaction, which appears under two.
  return {Constant(1.0), Var("Age"), Var("I_(Sex=M)"), Times(Var("Age"), Var("I_(Sex=M)"))};
}

TEST(LinearTermsByColumnTest, ColumnIndexFormTracesIndicatorsAndInteractions) {
  // The kept columns are stored in another order, so the nominal position 0 is Sex.
  std::vector<std::set<int>> out = {{7}, {8}, {9}, {10}};
  // The output starts with four filled sets for three header titles, so stale entries must be
  // cleared and the surplus set dropped.
  ASSERT_TRUE(GetLinearTermsInvolvingEachColumn(ExampleTerms(), {"Sex", "Time", "Age"},
                                                {"Age", "Sex", "Time"}, {0}, &out));
  const std::vector<std::set<int>> expected = {{1, 3}, {2, 3}, {}};
  EXPECT_EQ(out, expected);
}

TEST(LinearTermsByColumnTest, NameFormTracesIndicatorsAndInteractions) {
  std::vector<std::set<int>> out;
  ASSERT_TRUE(
      GetLinearTermsInvolvingEachColumn(ExampleTerms(), {"Age", "Sex", "Time"}, {"Sex"}, &out));
  const std::vector<std::set<int>> expected = {{1, 3}, {2, 3}, {}};
  EXPECT_EQ(out, expected);
}

TEST(LinearTermsByColumnTest, EdgeCases) {
  std::vector<std::set<int>> out = {{5}};
  // With no terms the output still gets one empty set per title, here growing from one stale set
  // to two.
  ASSERT_TRUE(GetLinearTermsInvolvingEachColumn({}, {"A", "B"}, {"A", "B"}, {}, &out));
  EXPECT_EQ(out, std::vector<std::set<int>>(2));
  // A null output returns before the titles are checked, so B missing from the kept titles does
  // not matter.
  EXPECT_TRUE(GetLinearTermsInvolvingEachColumn(ExampleTerms(), {"A"}, {"B"}, {}, nullptr));
  EXPECT_TRUE(GetLinearTermsInvolvingEachColumn(ExampleTerms(), {"B"}, {}, nullptr));

  // A header title that is literally an indicator name is matched without being nominal.
  ASSERT_TRUE(GetLinearTermsInvolvingEachColumn({Var("I_(Sex=M)")}, {"I_(Sex=M)"}, {}, &out));
  EXPECT_EQ(out, std::vector<std::set<int>>({{0}}));
  // The indicator must close with ")" and name the whole title before "=".
  const char* bad_names[] = {"I_(Sex=M", "I_(Sexy=M)", "I_(Se=M)", "Sex=M"};
  // In turn: the last character is not a parenthesis, position 6 holds y instead of the equals
  // sign, the title comparison sees "Se=", and the name is too short to be an indicator.
  for (const char* name : bad_names) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(GetLinearTermsInvolvingEachColumn({Var(name)}, {"Sex"}, {"Sex"}, &out)) << name;
    testing::internal::GetCapturedStdout();
  }
}

TEST(LinearTermsByColumnTest, FailuresPrintTheirMessage) {
  // A product with only its first operand set, which the variable extraction rejects.
  Expression broken;
  broken.op_ = math_utils::MATH_OP_MULT;
  broken.subterm_one_ = std::make_unique<Expression>(Var("Age"));
  // Taken from the same function that the message uses, so the test does not depend on how a
  // malformed tree is printed.
  const std::string broken_text = math_utils::GetExpressionString(broken);

  struct Case {
    const char* name;
    std::vector<Expression> terms;
    std::vector<std::string> kept;
    std::set<int> nominal;
    std::string message;
    std::vector<std::set<int>> partial;
  };
  // The partial outputs follow from the order of work. Header titles are checked before terms, so
  // the second case reports Sex and never reaches Nowhere. In the third, term 0 is filed under Sex
  // before the malformed term stops the run.
  const Case cases[] = {
      // Sex is not nominal, so its indicator belongs to no column.
      {"indicator of non-nominal column",
       {Var("Age"), Var("I_(Sex=M)")},
       {"Age", "Sex"},
       {},
       "ERROR: Unable to find which original data column the variable 'I_(Sex=M)' came from.\n",
       {{0}, {}}},
      {"header title not kept",
       {Var("Nowhere")},
       {"Age"},
       {},
       "ERROR: Unable to find original column 'Sex' among the columns kept.\n",
       {{}, {}}},
      {"malformed term",
       {Var("Sex"), broken},
       {"Age", "Sex"},
       {},
       "ERROR parsing linear term '" + broken_text + "'\n",
       {{}, {0}}},
  };
  for (const Case& c : cases) {
    std::vector<std::set<int>> out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        GetLinearTermsInvolvingEachColumn(c.terms, c.kept, {"Age", "Sex"}, c.nominal, &out))
        << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
    EXPECT_EQ(out, c.partial) << c.name;
  }
}

TEST(LinearTermsByColumnTest, OrigColToDataValuesCol) {
  struct Case {
    std::set<int> kept;
    int column;
    bool ok;
    int position;
  };
  const Case cases[] = {
      {{2, 5, 9}, 5, true, 1},   {{2, 5, 9}, 9, true, 2}, {{2, 5, 9}, 2, true, 0},
      {{2, 5, 9}, -1, true, -1}, {{}, 7, true, 7},        {{2, 5, 9}, 4, false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -99, so a success that left the position unset would show.
    int position = -99;
    std::string error = "prior;";
    EXPECT_EQ(OrigColToDataValuesCol(c.kept, c.column, &position, &error), c.ok) << c.column;
    if (c.ok) {
      EXPECT_EQ(position, c.position) << c.column;
      EXPECT_EQ(error, "prior;");
    } else {
      // Column 4 is the only failing case, so its text is fixed here; the leading "prior;" shows
      // that the message is appended to what the string held.
      EXPECT_EQ(error,
                "prior;ERROR in coverting original column index to the index w.r.t. the reduced "
                "data structure (where unused columns were omitted): The original column index 4 "
                "is not among the list of columns that were kept: {2, 5, 9}.\n");
    }
  }
  int position = 0;
  // Without an error string the failure is still reported; a null position fails even for a column
  // that is kept.
  EXPECT_FALSE(OrigColToDataValuesCol({2}, 3, &position, nullptr));
  EXPECT_FALSE(OrigColToDataValuesCol({2}, 2, nullptr, nullptr));
}

class PrintDataToFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing X characters in place, so it needs a writable buffer, and
    // pattern then holds the real directory name.
    std::string pattern = testing::TempDir() + "print_data_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/data.txt";
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Contents() const {
    std::ifstream in(path_);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }
  std::string dir_;
  std::string path_;
};

DataHolder Number(double value) {
  DataHolder cell;
  cell.type_ = math_utils::DATA_HOLDER_NUMERIC;
  cell.value_ = value;
  // A numeric cell must be written from value_; if the writer took the name instead, this text
  // would appear in the file.
  cell.name_ = "ignored";
  return cell;
}

TEST_F(PrintDataToFileTest, WritesHeaderAndRows) {
  {
    std::ofstream old(path_);
    old << "old content that must go\n";
  }
  // The empty row becomes an empty line, and the comma inside a,b is not quoted. Default stream
  // formatting turns 1000000 into 1e+06 and one third into 0.333333.
  ASSERT_TRUE(PrintDataToFile(path_, ", ", {"Name", "X", "Y"},
                              {{Text("a,b"), Number(0.5), Number(1000000)},
                               {},
                               {Text(""), Number(-2), Number(1.0 / 3.0)}}));
  EXPECT_EQ(Contents(), "Name, X, Y\na,b, 0.5, 1e+06\n\n, -2, 0.333333\n");

  // An empty header still writes its line end, and a lone cell gets no delimiter.
  ASSERT_TRUE(PrintDataToFile(path_, "\t", {}, {{Number(1)}}));
  EXPECT_EQ(Contents(), "\n1\n");
}

TEST_F(PrintDataToFileTest, StopsAtUnsupportedCell) {
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PrintDataToFile(path_, "\t", {"A", "B"},
                               {{Number(1), Number(2)}, {Number(3), DataHolder(), Number(4)}}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Unsupported Data type: 0\n");
  // The first row is complete; the second stops after 3, with no delimiter for the rejected cell
  // and no line end.
  EXPECT_EQ(Contents(), "A\tB\n1\t2\n3");

  // Opening a file for output does not create directories, so the absent one makes the open fail.
  EXPECT_FALSE(PrintDataToFile(dir_ + "/missing/data.txt", "\t", {"A"}, {}));
}

}  // namespace
}  // namespace regression
