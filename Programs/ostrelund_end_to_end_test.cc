// Runs the built ostrelund program as a process on small data files written to a temporary folder.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FileReaderUtils/time_dep_row_store.h"
#include "Programs/end_to_end_test_support.h"
#include "gtest/gtest.h"

namespace ostrelund_test {
namespace {

const char kSmallData[] =
    "L\tR\tX_1\tX_2\n0\t1\t0\t1.5\n1\t2\t1\t0.2\n2\tInf\t0\t-1\n0.5\t2\t1\t0.7\n";

TEST_F(EndToEndTest, ArgumentErrors) {
  const std::string in = Path("small.txt");
  std::ofstream(in) << kSmallData;
  const std::string out = Path("argument_errors_out.txt");
  const std::vector<std::string> base = {"--in",           in,           "--out", out, "--model",
                                         "(L, R)=X_1+X_2", "--inf_char", "Inf"};
  struct Case {
    const char* label;
    bool with_base;
    std::vector<std::string> extra;
    std::string message;
    bool usage;
  };
  const Case cases[] = {
      {"no arguments",
       false,
       {},
       "ERROR Reading Command: No arguments given. Run 'ostrelund --help' for the list of "
       "options.\n",
       true},
      {"bad r",
       true,
       {"--r", "1,x"},
       "ERROR Reading Command: Unable to parse r value 'x' (from --r parameter '1,x' as a numeric "
       "value.\nAborting.\n",
       true},
      {"r values split by a blank",
       true,
       {"--r", "1 0"},
       "ERROR Reading Command: r value '1 0' (from --r parameter '1 0') has a blank inside it; "
       "separate r values with commas, as in --r 0,1.\nAborting.\n",
       true},
      {"fractional spacing",
       true,
       {"--r", "0", "--spacing", "2.5"},
       "ERROR Reading Command: Unable to parse h_n parameter '2.5' as a numeric "
       "value.\nAborting.\n",
       true},
      {"zero spacing",
       true,
       {"--r", "0", "--spacing", "0"},
       "ERROR Reading Command: h_n parameter '0' must be at least 1.\nAborting.\n",
       true},
      {"zero threshold",
       true,
       {"--r", "0", "--accuracy", "0"},
       "ERROR Reading Command: convergence_threshold parameter '0' must be a positive, finite "
       "number.\nAborting.\n",
       true},
      {"negative r",
       true,
       {"--r", "-0.5"},
       "ERROR: r values must be non-negative (found value -0.5).\n",
       false},
      {"negative max_itr",
       true,
       {"--r", "0", "--max_itr", "-3"},
       "ERROR Reading Command: max_itr parameter must not be negative (found -3).\n",
       false},
      {"output names the input",
       false,
       {"--in", in, "--out", in, "--model", "(L, R)=X_1+X_2", "--inf_char", "Inf", "--r", "0"},
       "ERROR Reading Command: The output file '" + in +
           "' is the input file; refusing to overwrite the data.\n",
       false},
      // Positive r below the range of the Gauss-Laguerre quadrature.
      {"r too small",
       true,
       {"--r", "0.001"},
       "ERROR: r value 0.001 is too small: the smallest positive r is 0.007 (below it the "
       "Gauss-Laguerre quadrature of the transformation is out of double-precision range); r = 0 "
       "gives the proportional hazards model that small r approach.\n",
       false},
      {"r just below the smallest",
       true,
       {"--r", "0.0069999"},
       "ERROR: r value 0.0069999 is too small: the smallest positive r is 0.007 ",
       false},
      // Columns the models have no place for: a fit would ignore them.
      {"weights",
       true,
       {"--r", "0", "--weight_col", "X_2"},
       "ERROR Reading Command: Option '--weight_col' names a column of subject weights, which "
       "these models do not take: the fit would ignore it. Remove the option (a column that "
       "should matter can enter the model as a covariate).\nAborting.\n",
       false},
      {"families",
       true,
       {"--r", "0", "--family_id", "X_1"},
       "ERROR Reading Command: Option '--family_col' names a family column, but these models "
       "share a random effect only between the event types of one subject, not within a family",
       false},
      {"strata",
       true,
       {"--r", "0", "--strata", "X_1"},
       "Option '--strata' names strata columns",
       false},
      {"standardization of one covariate",
       true,
       {"--r", "0", "--standardization", "X_2=none"},
       "ERROR Reading Command: Option '--standardization' sets the standardization of single "
       "covariates, which the readers do not apply: the fit would ignore it. Remove the option "
       "(--std, --std_all and --nostd set the standardization of all covariates).\nAborting.\n",
       false},
      {"subgroups",
       true,
       {"--r", "0", "--subgroup", "X_1={(0)}"},
       "Option '--subgroup' names subgroup columns",
       false},
      // Options that no parser knows, given twice, or without their value.
      {"unknown option",
       true,
       {"--r", "0", "--bogus", "3"},
       "ERROR Reading Command: Unknown option '--bogus'.\n",
       true},
      {"misspelt switch",
       true,
       {"--r", "0", "--no-variance"},
       "ERROR Reading Command: Unknown option '--no-variance'. Did you mean '--no_variance'?\n",
       true},
      {"misspelt r",
       true,
       {"--R", "1"},
       "ERROR Reading Command: Unknown option '--R'. Did you mean '--r'?\n",
       true},
      {"input given twice",
       true,
       {"--r", "0", "--in", in},
       "ERROR Reading Command: Option '--in' is given more than once.\n",
       true},
      {"spacing given twice",
       true,
       {"--r", "0", "--spacing", "5", "--spacing", "6"},
       "ERROR Reading Command: Option '--spacing' is given more than once.\n",
       true},
      {"aliases of one option",
       true,
       {"--r", "0", "--precision", "0.01", "--accuracy", "0.001"},
       "ERROR Reading Command: Options '--precision' and '--accuracy' set the same thing; give "
       "only one of them, once.\n",
       true},
      {"value forgotten",
       true,
       {"--r", "--no_variance"},
       "ERROR Reading Command: Expected argument after '--r', found option '--no_variance'.\n",
       true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.with_base ? base : std::vector<std::string>();
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), 255) << c.label << "\n" << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.label << "\n" << output;
    EXPECT_EQ(output.find("\nProper Usage:\nostrelund --in ") != std::string::npos, c.usage)
        << c.label;
    EXPECT_FALSE(FileExists(out)) << c.label;
    EXPECT_EQ(ReadFile(in), kSmallData) << c.label;
  }
}

TEST_F(EndToEndTest, DataErrors) {
  struct Case {
    const char* label;
    std::string data;  // empty: the file is not written
    std::string model;
    std::string heading;
    std::string message = "";  // when not empty, a line that must be printed
    bool folder = false;       // --in names a folder
  };
  const Case cases[] = {
      {"missing file", "", "(L, R)=X_1", "ERROR in Parsing Model:\n"},
      {"input is a folder", "", "(L, R)=X_1", "ERROR in Parsing Model:\n",
       "' is a folder, not a file.\n", true},
      {"repeated column title", "L\tR\tX_1\tR\n0\t1\t1\t0\n", "(L, R)=X_1",
       "ERROR in Parsing Model:\n",
       "' has the column title 'R' more than once (columns 2 and 4).\n"},
      {"model names an unknown column", "L\tR\tX_1\n0\t1\t1\n1\t2\t0\n", "(L, R)=X_9",
       "ERROR in Parsing Model:\n"},
      {"left end after right end", "L\tR\tX_1\n2\t1\t1\n1\t3\t0\n0\t2\t1\n", "(L, R)=X_1",
       "ERROR in reading data file:\n"},
      {"time that is not a number", "L\tR\tX_1\nabc\t1\t1\n1\t3\t0\n0\t2\t1\n", "(L, R)=X_1",
       "ERROR in reading data file:\n"},
      {"negative time", "L\tR\tX_1\n-1\t1\t1\n1\t3\t0\n0\t2\t1\n", "(L, R)=X_1",
       "ERROR in reading data file:\n"},
      {"header only", "L\tR\tX_1\n", "(L, R)=X_1", "ERROR in reading data file:\n"},
      // R is in the file, but as an interval end it cannot be a covariate: the refusal says so
      // instead of leaving it at a list of the file's columns without R.
      {"interval end as a covariate", "L\tR\tX_1\n0\t1\t1\n1\t3\t0\n0\t2\t1\n", "(L, R)=X_1+R",
       "ERROR in Parsing Model:\n",
       "ERROR: In the model '(L, R)=X_1+R', 'R' is the right interval end (left of '='), and "
       "cannot also be a covariate: drop it from the right of '='.\n"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string in = Path("data_error_" + std::to_string(index) + ".txt");
    const std::string out = Path("data_error_out_" + std::to_string(index++) + ".txt");
    if (!c.data.empty()) std::ofstream(in) << c.data;
    if (c.folder) {
      ASSERT_EQ(mkdir(in.c_str(), 0777), 0) << c.label;
    }
    std::string output;
    EXPECT_EQ(Run(kProgram,
                  {"--in", in, "--out", out, "--model", c.model, "--inf_char", "Inf", "--r", "0"},
                  &output),
              255)
        << c.label << "\n"
        << output;
    const size_t heading = output.find(c.heading);
    ASSERT_NE(heading, std::string::npos) << c.label << "\n" << output;
    // The reader's own reason follows the heading.
    EXPECT_TRUE(StartsWith(output.substr(heading + c.heading.size()), "ERROR")) << c.label << "\n"
                                                                                << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.label << "\n" << output;
    EXPECT_FALSE(FileExists(out)) << c.label;
  }
}

TEST_F(EndToEndTest, ResultsFileProblemsAreFoundBeforeReading) {
  const std::string in = Generate("indep_out_checks.txt", "indep", 100, 0.0, 1);
  ASSERT_EQ(mkdir(Path("out_is_a_folder").c_str(), 0777), 0);
  std::ofstream(Path("plain_file.txt")) << "x";
  struct Case {
    std::string out;
    std::string problem;
  };
  const Case cases[] = {
      {Path("no_such_folder/out.txt"), "its folder does not exist"},
      {Path("plain_file.txt/out.txt"), "a part of its folder path is not a folder"},
      {Path("out_is_a_folder"), "it is a folder"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Run(kProgram,
                  {"--in", in, "--out", c.out, "--model", "(L, R)=X_1+X_2", "--inf_char", "Inf",
                   "--r", "0"},
                  &output),
              255)
        << c.out << "\n"
        << output;
    EXPECT_NE(output.find("ERROR: The results file '" + c.out +
                          "' cannot be written: " + c.problem + ".\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("Reading in data"), std::string::npos) << output;
  }
  EXPECT_FALSE(FileExists(Path("no_such_folder")));
  EXPECT_EQ(ReadFile(Path("plain_file.txt")), "x");
}

// An earlier results file stays whole until a new one replaces it; a symbolic link to the results
// file stays a link.
TEST_F(EndToEndTest, ResultsFileIsReplacedWholeAndThroughLinks) {
  const std::string in = Generate("indep_replace.txt", "indep", 100, 0.0, 1);
  const std::string bad_in = Path("replace_bad.txt");
  std::ofstream(bad_in) << "L\tR\tX_1\tX_2\n2\t1\t1\t0\n";
  ASSERT_EQ(mkdir(Path("replace").c_str(), 0777), 0);
  const std::string target = Path("replace/results.txt");
  const std::string link = Path("replace/link.txt");
  std::ofstream(target) << "earlier results";
  ASSERT_EQ(symlink("results.txt", link.c_str()), 0);
  struct Case {
    std::string in;
    std::string out;
    int exit_status;
  };
  const Case cases[] = {
      {bad_in, target, 255},
      {bad_in, link, 255},
      {in, link, 0},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Run(kProgram,
                  {"--in", c.in, "--out", c.out, "--model", "(L, R)=X_1+X_2", "--inf_char", "Inf",
                   "--r", "0", "--no_variance"},
                  &output),
              c.exit_status)
        << c.in << " " << c.out << "\n"
        << output;
    const std::string text = ReadFile(target);
    if (c.exit_status == 0) {
      EXPECT_TRUE(StartsWith(text, "Command issued:\n")) << text;
    } else {
      EXPECT_EQ(text, "earlier results");
    }
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    // Nothing else is left in the folder (no temporary file).
    std::string listing;
    ASSERT_EQ(Run("/bin/ls", {"-A", Path("replace")}, &listing), 0);
    EXPECT_EQ(listing, "link.txt\nresults.txt\n");
  }
}

// A device or a named pipe as the results file, named directly or through a link, is refused
// before the data are read and stays what it was.
TEST_F(EndToEndTest, SpecialFilesAreNotReplacedByResults) {
  const std::string in = Generate("indep_out_checks.txt", "indep", 100, 0.0, 1);
  const std::string fifo = Path("special_pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // A private copy of /dev/null (character device 1, 3); making one needs the superuser.
  const std::string device = Path("special_null");
  const bool have_device = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  struct Case {
    std::string node;
    std::string kind;
  };
  std::vector<Case> cases = {{fifo, "named pipe"}};
  if (have_device) cases.push_back({device, "character device"});
  for (const Case& c : cases) {
    const std::string link = c.node + "_link";
    ASSERT_EQ(symlink(c.node.c_str(), link.c_str()), 0);
    for (const std::string& out : {c.node, link}) {
      std::string output;
      EXPECT_EQ(Run(kProgram,
                    {"--in", in, "--out", out, "--model", "(L, R)=X_1+X_2", "--inf_char", "Inf",
                     "--r", "0"},
                    &output),
                255)
          << out << "\n"
          << output;
      const std::string through = out == link ? " (a link to '" + c.node + "')" : "";
      EXPECT_NE(output.find("ERROR: The results file '" + out + "'" + through +
                            " cannot be written: it is a " + c.kind + ", not a regular file.\n"),
                std::string::npos)
          << output;
      EXPECT_EQ(output.find("Reading in data"), std::string::npos) << output;
      struct stat info;
      ASSERT_EQ(lstat(c.node.c_str(), &info), 0);
      EXPECT_EQ(c.node == fifo ? S_ISFIFO(info.st_mode) : S_ISCHR(info.st_mode), true) << out;
    }
  }
  if (!have_device) GTEST_SKIP() << "mknod of a character device needs the superuser";
}

// Simulated data (X_1 binary, X_2 with sd about 1) with X_2 multiplied by `scale`, and, when
// `row` is positive, X_2 of that data row set to `value`.
std::string ScaledCopy(const std::string& in, const std::string& out, const double scale,
                       const int row = 0, const std::string& value = "") {
  std::istringstream lines(ReadFile(in));
  std::ofstream file(out);
  std::string line;
  std::getline(lines, line);
  file << line << "\n";  // L R X_1 X_2
  for (int number = 1; std::getline(lines, line); ++number) {
    const size_t tab = line.rfind('\t');
    const std::string x2 =
        number == row ? value : std::to_string(std::stod(line.substr(tab + 1)) * scale);
    file << line.substr(0, tab + 1) << x2 << "\n";
  }
  return out;
}

// Covariates in very different units with --nostd: a value whose square overflows is named (not
// taken for collinearity); spreads 10^4 and 10^8 apart fit with their covariance as the
// standardized data do.
TEST_F(EndToEndTest, CovariatesInVeryDifferentUnits) {
  const std::string base = Generate("indep_units.txt", "indep", 200, 0.0, 1);
  const std::string overflow = ScaledCopy(base, Path("units_1e300.txt"), 1.0, 3, "1e300");
  std::string output;
  EXPECT_EQ(Run(kProgram,
                {"--in", overflow, "--out", Path("units_1e300_out.txt"), "--model",
                 "(L, R)=X_1+X_2", "--inf_char", "Inf", "--r", "0", "--nostd"},
                &output),
            255)
      << output;
  EXPECT_NE(output.find("\nERROR: Covariate 'X_2' of event type 'Status' has the value 1e+300 "
                        "for subject '3', whose square is not a finite number in double "
                        "precision, so the model cannot be estimated. Correct or rescale the "
                        "value.\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("collinear"), std::string::npos) << output;
  EXPECT_FALSE(FileExists(Path("units_1e300_out.txt")));

  // Spreads 10^4 and 10^8 apart fit with their covariance in raw units as standardized: the
  // profile steps follow each covariate's spread. The standard errors are those of the
  // standardized fit, in the raw units.
  for (const double scale : {1e4, 1e8}) {
    const std::string label = scale == 1e4 ? "1e4" : "1e8";
    const std::string in = ScaledCopy(base, Path("units_" + label + ".txt"), scale);
    std::vector<Results> fits;
    for (const bool nostd : {false, true}) {
      const std::string out = Path("units_" + label + (nostd ? "_out.txt" : "_std_out.txt"));
      std::vector<std::string> args = {"--in",           in,           "--out", out,   "--model",
                                       "(L, R)=X_1+X_2", "--inf_char", "Inf",   "--r", "0"};
      if (nostd) args.push_back("--nostd");
      EXPECT_EQ(Run(kProgram, args, &output), 0) << label << nostd << "\n" << output;
      EXPECT_EQ(output.find("WARNING"), std::string::npos) << label << "\n" << output;
      fits.push_back(ParseResults(ReadFile(out)));
      ASSERT_EQ(fits.back().events.size(), 1u) << label;
      // The truth is beta_2 = -0.5 per unit of the unscaled X_2 (standard errors about 0.1).
      EXPECT_NEAR(fits.back().events[0].beta[1] * scale, kTrueBeta[1], 0.35) << label;
    }
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(fits[1].events[0].beta[k], fits[0].events[0].beta[k],
                  1e-3 * fits[0].events[0].se[k])
          << label << " " << k;
      EXPECT_NEAR(fits[1].events[0].se[k], fits[0].events[0].se[k], 0.05 * fits[0].events[0].se[k])
          << label << " " << k;
    }
  }
}

// 300 subjects in the time-dependent layout, each seen twice with its event between the visits
// (status 0, then 1): X_1 ~ Bernoulli(0.5), X_2 ~ N(0, 1), and X_3 equal to X_2 at the first row
// and X_2 + 1 at the second. X_3 - X_2 is 0 up to a subject's first visit and 1 at its second
// under every valuation, so it separates the times of the events from those before them: the
// likelihood of X_1+X_2+X_3 grows without bound as the coefficients of X_2 and X_3 run off in
// opposite directions. Seeded raw draws, so that the file is the same with every library.
std::string NoFiniteMaximumData() {
  uint64_t state = 20261216;
  auto uniform = [&state]() {
    // SplitMix64.
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-53;
  };
  auto rounded = [](const double value) { return std::round(value * 1000.0) / 1000.0; };
  std::ostringstream text;
  text << "id\ttime\tstatus\tX_1\tX_2\tX_3\n";
  for (int i = 1; i <= 300; ++i) {
    const int x_1 = uniform() < 0.5 ? 1 : 0;
    // Box-Muller.
    const double x_2 =
        rounded(std::sqrt(-2.0 * std::log(1.0 - uniform())) * std::cos(2.0 * M_PI * uniform()));
    const double first = rounded(0.1 + 0.9 * uniform());
    const double second = rounded(first + 0.1 + 0.9 * uniform());
    text << "S" << i << "\t" << first << "\t0\t" << x_1 << "\t" << x_2 << "\t" << x_2 << "\n";
    text << "S" << i << "\t" << second << "\t1\t" << x_1 << "\t" << x_2 << "\t"
         << rounded(x_2 + 1.0) << "\n";
  }
  return text.str();
}

// A fit whose likelihood has no finite maximum ends, under every valuation of X_3, with an ERROR
// line that says so and names the terms that run off and what to try; the same file fitted
// without X_3 has a maximum and stays silent.
TEST_F(EndToEndTest, CoefficientsThatRunOffEndTheFit) {
  const std::string in = Path("no_finite_maximum.txt");
  std::ofstream(in) << NoFiniteMaximumData();
  struct Case {
    std::string model;
    std::string valuation;
    bool runs_off;
  };
  const Case cases[] = {
      {"X_1+X_2+X_3", "lin_interp", true},
      {"X_1+X_2+X_3", "left", true},
      {"X_1+X_2+X_3", "right", true},
      {"X_1+X_2", "", false},
  };
  for (const Case& c : cases) {
    const std::string label = c.model + " " + c.valuation;
    const std::string out = Path("no_finite_maximum_" + c.valuation + "_out.txt");
    std::vector<std::string> args = {"--in",     in,   "--out",        out,
                                     "--id_col", "id", "--model",      "(time, status)=" + c.model,
                                     "--r",      "0",  "--no_variance"};
    if (!c.valuation.empty()) args.insert(args.end(), {"--extrapolation", "X_3 = " + c.valuation});
    std::string output;
    const int status = Run(kProgram, args, &output);
    if (!c.runs_off) {
      EXPECT_EQ(status, 0) << label << "\n" << output;
      EXPECT_EQ(output.find("no finite maximum"), std::string::npos) << label << "\n" << output;
      EXPECT_EQ(output.find("ERROR"), std::string::npos) << label << "\n" << output;
      continue;
    }
    EXPECT_EQ(status, 255) << label << "\n" << output;
    EXPECT_FALSE(FileExists(out)) << label;
    const size_t at = output.rfind(
        "ERROR: The likelihood has no finite maximum: the coefficients run off. At iteration ");
    ASSERT_NE(at, std::string::npos) << label << "\n" << output;
    const std::string last = output.substr(at);
    // The last line, with the two terms that run off and not the one that does not.
    EXPECT_EQ(last.find('\n'), last.size() - 1) << label << "\n" << last;
    EXPECT_NE(last.find(" the coefficients of 'X_2' (-"), std::string::npos) << label << last;
    EXPECT_NE(last.find(") and 'X_3' ("), std::string::npos) << label << last;
    EXPECT_EQ(last.find("X_1"), std::string::npos) << label << last;
    EXPECT_NE(last.find(") grow without bound; they move the log hazard by "), std::string::npos)
        << label << last;
    EXPECT_NE(last.find(" across their terms' values. Drop or combine the terms that are collinear "
                        "or that separate the data (here 'X_2' and 'X_3'): "),
              std::string::npos)
        << label << last;
    // No sum of positive terms is reported as negative on the way.
    EXPECT_EQ(output.find("is not a finite positive number: -"), std::string::npos) << label << "\n"
                                                                                    << output;
  }
}

// The program in a process whose address space is too small. AddressSanitizer reserves more
// address space than any such limit and aborts on a failed allocation instead of throwing, so
// this runs only in a build without it (the seam in run_driver_test covers every stage there).
TEST_F(EndToEndTest, OutOfMemoryEndsWithAnErrorLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#endif
  const std::string in = Path("no_line_breaks.txt");
  const std::string out = Path("out_of_memory_out.txt");
  struct Case {
    const char* what;
    // Lines written before the file is stretched to 2 GB with bytes that hold no line break.
    std::string start;
    std::string message;
  };
  std::string rows = "L\tR\tX_1\n";
  for (int i = 0; i < 200; ++i) {
    rows += std::to_string(i % 4) + "\t" + std::to_string(i % 4 + 1) + "\t" +
            std::to_string(i % 3) + "\n";
  }
  const Case cases[] = {
      {"header line too long", "",
       "ERROR: Out of memory while reading the header of the data file '" + in +
           "': the problem is too large for the memory of this machine.\n"},
      // The read must fail, not end early and fit the rows before the long line.
      {"data row too long", rows, "ERROR: Out of memory while reading the data file '" + in + "'"},
  };
  for (const Case& c : cases) {
    std::ofstream(in) << c.start;
    ASSERT_EQ(truncate(in.c_str(), 2LL << 30), 0);
    std::string output;
    EXPECT_EQ(Run("/bin/sh",
                  {"-c", "ulimit -v 300000 && exec \"$0\" \"$@\"", kProgram, "--in", in, "--out",
                   out, "--model", "(L, R)=X_1", "--r", "0"},
                  &output),
              255)
        << c.what << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.what << output;
    EXPECT_FALSE(FileExists(out)) << c.what;
    std::remove(in.c_str());
  }
}

// The same in the estimation, one event type and two: under every address-space limit from one at
// which the file is read to one at which the fit ends. Whatever the stage that runs out (the fit's
// steps run with their output held back, the covariance's profile fits likewise), the program ends
// 255 with the ERROR line that names it, never with a signal, and leaves no results file unless
// the fit's estimates were written before the covariance; and some limit runs out inside the
// Newton steps of the fit or of its profile likelihoods. The two-type file is small and its limits
// lie closer together: a buffer freed twice as a fit is taken down shows at a few limits only.
TEST_F(EndToEndTest, OutOfMemoryInTheFitEndsWithAnErrorLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
#endif
  struct Case {
    const char* what;
    std::string in;
    std::vector<std::string> options;
    // How far apart the limits tried lie.
    int step_kilobytes;
  };
  const Case cases[] = {
      // 20,000 subjects with six terms, seen at visits of their own: enough distinct times that
      // the fit's buffers, not the data's, set the run's peak (at grid visits the fit needs less
      // than preparing the estimation does).
      {"one event type",
       Generate("many_subjects_continuous.txt", "indep", 20000, 0.0, 1, "continuous"),
       {"--model", "(L, R)=X_1+X_2+X_1*X_2+X_2*X_2+X_1*X_2*X_2+X_2*X_2*X_2", "--r", "0"},
       128},
      {"two event types",
       Generate("many_subjects_two_types.txt", "indep", 1000, 0.0, 2),
       {"--model", "(L, R)=X_1+X_2", "--r", "0,0", "--event_type", "Event", "--event_order", "A,B"},
       16},
  };
  const std::string out = Path("many_subjects_out.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run_under = [&](const int kilobytes, std::string* output) {
      std::remove(out.c_str());
      const std::string limit = "ulimit -v " + std::to_string(kilobytes);
      std::vector<std::string> arguments = {"-c", limit + " && exec \"$0\" \"$@\"", kProgram};
      for (const char* option : {"--in", c.in.c_str(), "--out", out.c_str(), "--inf_char", "Inf"}) {
        arguments.push_back(option);
      }
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      return Run("/bin/sh", arguments, output);
    };
    // The smallest limit (to 64 KB) at which the run ends well, from one far too small.
    int too_small = 4000;
    int enough = 1000000;
    std::string output;
    ASSERT_EQ(run_under(enough, &output), 0) << output;
    while (enough - too_small > 64) {
      const int middle = (too_small + enough) / 2;
      (run_under(middle, &output) == 0 ? enough : too_small) = middle;
    }
    const std::string kLine = "ERROR: Out of memory while ";
    const std::string kTail = ": the problem is too large for the memory of this machine.\n";
    int in_the_fit = 0;
    for (int kilobytes = enough - 64;; kilobytes -= c.step_kilobytes) {
      ASSERT_GT(kilobytes, 0);
      const int status = run_under(kilobytes, &output);
      const size_t at = output.find(kLine);
      ASSERT_EQ(status, 255) << kilobytes << " KB\n" << output;
      ASSERT_NE(at, std::string::npos) << kilobytes << " KB\n" << output;
      // The ERROR line is the last and whole.
      EXPECT_TRUE(output.size() >= kTail.size() &&
                  output.compare(output.size() - kTail.size(), kTail.size(), kTail) == 0)
          << kilobytes << " KB\n"
          << output.substr(at);
      const std::string stage = output.substr(at + kLine.size());
      // Past the fit, its estimates stay in the results file, which says that the covariance was
      // being computed; before, there is no file.
      const bool in_the_covariance = StartsWith(stage, "computing the covariance matrix");
      EXPECT_EQ(FileExists(out), in_the_covariance) << kilobytes << " KB\n" << stage;
      if (in_the_covariance) {
        EXPECT_NE(ReadFile(out).find("The covariance matrix was not computed: the run ran out of "
                                     "memory while computing it, as its ERROR line says. \n\n"),
                  std::string::npos)
            << kilobytes << " KB";
      }
      // The covariance's profile likelihoods take the fit's steps, their output held back alike.
      if (StartsWith(stage, "running the estimation") || in_the_covariance) ++in_the_fit;
      if (StartsWith(stage, "reading the data file")) break;
    }
    EXPECT_GT(in_the_fit, 0);
  }
}

// Checks the numbers of a final results file of one event type against each other and the truth.
void CheckFinalResults(const std::string& label, const Results& results) {
  ASSERT_EQ(results.events.size(), 1u) << label;
  const EventResults& event = results.events[0];
  ASSERT_EQ(event.names, (std::vector<std::string>{"X_1", "X_2"})) << label;
  ASSERT_EQ(results.matrix.size(), 2u) << label;
  EXPECT_EQ(results.matrix_header, (std::vector<std::string>{"X_1_1", "X_2_1"})) << label;
  for (int j = 0; j < 2; ++j) {
    ASSERT_EQ(results.matrix[j].size(), 2u) << label;
    EXPECT_NEAR(event.se[j], std::sqrt(results.matrix[j][j]), 1e-14 * event.se[j]) << label;
    EXPECT_NEAR(event.z[j], event.beta[j] / event.se[j], 1e-12 * std::fabs(event.z[j])) << label;
    EXPECT_NEAR(event.p[j], std::erfc(std::fabs(event.z[j]) / std::sqrt(2.0)), 1e-10) << label;
    // The simulated truth lies within four standard errors.
    EXPECT_LT(std::fabs(event.beta[j] - kTrueBeta[j]), 4.0 * event.se[j]) << label << " j=" << j;
  }
  EXPECT_NEAR(results.matrix[0][1], results.matrix[1][0], 1e-8) << label;
  ASSERT_EQ(results.num_distinct_times.size(), 1u) << label;
  EXPECT_EQ(static_cast<int>(event.times.size()), results.num_distinct_times[0]) << label;
  for (size_t m = 1; m < event.times.size(); ++m) {
    EXPECT_LT(event.times[m - 1], event.times[m]) << label;
    EXPECT_LE(event.cumulative_hazard[m - 1], event.cumulative_hazard[m]) << label;
  }
  // Lambda(1) = 1 for the generator's baseline.
  bool found_time_one = false;
  for (size_t m = 0; m < event.times.size(); ++m) {
    if (event.times[m] != 1.0) continue;
    found_time_one = true;
    EXPECT_NEAR(event.cumulative_hazard[m], 1.0, 0.35) << label;
  }
  EXPECT_TRUE(found_time_one) << label;
}

// Subjects seen at visit times of their own, as in real studies: the program recovers the
// generator's truth, and the E-M does not depend on --no_variance.
TEST_F(EndToEndTest, ContinuousVisitsRecoverTheTruth) {
  const std::string kIterationsLine = "Finished E-M Algorithm for Parameter Estimation in ";
  const std::string kDuration =
      "([0-9]+\\.[0-9] ms|[0-9]+\\.[0-9]{2} s|[0-9]+ min [0-9]{2} s|[0-9]+ h [0-9]{2} min)";
  const std::regex kTimePattern(" iterations\\. Time: " + kDuration + " \\(" + kDuration +
                                " per iteration\\)\\.");
  for (const double r : {0.0, 1.0}) {
    const std::string in = Generate("continuous_" + std::to_string(r) + ".txt", "indep", 1000, r, 1,
                                    "continuous", "3");
    const std::string out = Path("continuous_out.txt");
    const std::vector<std::string> args = {
        "--in",           in,           "--out", out,   "--model",
        "(L, R)=X_1+X_2", "--inf_char", "Inf",   "--r", std::to_string(r)};
    std::string iterations[2];
    for (const bool no_variance : {true, false}) {
      std::vector<std::string> run_args = args;
      if (no_variance) run_args.push_back("--no_variance");
      std::string output;
      ASSERT_EQ(Run(kProgram, run_args, &output), 0) << output;
      const size_t start = output.find(kIterationsLine);
      ASSERT_NE(start, std::string::npos) << output;
      const size_t count_end = output.find(" iterations. ", start);
      ASSERT_NE(count_end, std::string::npos) << output;
      iterations[no_variance] = output.substr(start, count_end - start);
      // The E-M's time follows its iteration count.
      const std::string time = output.substr(count_end, output.find('\n', start) - count_end);
      EXPECT_TRUE(std::regex_match(time, kTimePattern)) << time;
    }
    EXPECT_EQ(iterations[0], iterations[1]) << "r=" << r;

    const Results results = ParseResults(ReadFile(out));
    ASSERT_EQ(results.events.size(), 1u) << "r=" << r;
    const EventResults& fit = results.events[0];
    ASSERT_EQ(fit.beta.size(), 2u) << "r=" << r;
    for (int j = 0; j < 2; ++j) {
      EXPECT_GT(fit.se[j], 0.0) << "r=" << r;
      EXPECT_LT(std::fabs(fit.beta[j] - kTrueBeta[j]), 4.0 * fit.se[j]) << "r=" << r << " j=" << j;
    }
    // Lambda(t) = t: the estimate at the last distinct time up to each checkpoint is near it.
    ASSERT_FALSE(fit.times.empty()) << "r=" << r;
    for (const double checkpoint : {0.5, 1.0, 1.5}) {
      size_t m = 0;
      while (m + 1 < fit.times.size() && fit.times[m + 1] <= checkpoint) ++m;
      EXPECT_NEAR(fit.cumulative_hazard[m], fit.times[m], 0.25 * fit.times[m])
          << "r=" << r << " t=" << fit.times[m];
    }
  }
}

TEST_F(EndToEndTest, SuccessfulRunsInBothLayoutsAgree) {
  struct Case {
    const char* label;
    std::string layout;
    double r;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"time-independent r=0", "indep", 0.0, {"--model", "(L, R)=X_1+X_2", "--inf_char", "Inf"}},
      {"time-dependent r=0", "dep", 0.0, {"--id_col", "id", "--model", "(time, status)=X_1+X_2"}},
      {"time-independent r=1", "indep", 1.0, {"--model", "(L, R)=X_1+X_2", "--inf_char", "Inf"}},
      {"time-dependent r=1", "dep", 1.0, {"--id_col", "id", "--model", "(time, status)=X_1+X_2"}},
  };
  std::map<double, Results> first_by_r;
  for (const Case& c : cases) {
    const std::string in =
        Generate(c.layout + "_" + std::to_string(c.r) + ".txt", c.layout, 400, c.r, 1);
    const std::string out = Path(c.layout + "_" + std::to_string(c.r) + "_out.txt");
    std::vector<std::string> args = {"--in", in, "--out", out, "--r", c.r == 0.0 ? "0" : "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output;
    ASSERT_EQ(Run(kProgram, args, &output), 0) << c.label << "\n" << output;
    EXPECT_NE(output.find("Done running ostrelund. Check output in:\n\t" + out + "\n"),
              std::string::npos)
        << c.label;
    const std::string text = ReadFile(out);
    EXPECT_TRUE(StartsWith(text, "Command issued:\n" + kProgram + " --in " + in)) << text;
    const Results results = ParseResults(text);
    CheckFinalResults(c.label, results);
    // The same subjects in the other layout give the same results.
    auto first = first_by_r.find(c.r);
    if (first == first_by_r.end()) {
      first_by_r[c.r] = results;
      continue;
    }
    const EventResults& a = first->second.events[0];
    const EventResults& b = results.events[0];
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(a.beta[j], b.beta[j], 1e-9) << c.label;
      EXPECT_NEAR(a.se[j], b.se[j], 1e-9) << c.label;
    }
    EXPECT_EQ(a.times, b.times) << c.label;
    ASSERT_EQ(a.cumulative_hazard.size(), b.cumulative_hazard.size()) << c.label;
    for (size_t m = 0; m < a.cumulative_hazard.size(); ++m) {
      EXPECT_NEAR(a.cumulative_hazard[m], b.cumulative_hazard[m], 1e-8) << c.label;
    }
  }
}

TEST_F(EndToEndTest, SmallestPositiveRFits) {
  const std::string in = Generate("indep_smallest_r.txt", "indep", 400, 0.007, 1);
  const std::string out = Path("smallest_r_out.txt");
  std::string output;
  ASSERT_EQ(Run(kProgram,
                {"--in", in, "--out", out, "--model", "(L, R)=X_1+X_2", "--inf_char", "Inf", "--r",
                 "0.007"},
                &output),
            0)
      << output;
  CheckFinalResults("r = 0.007", ParseResults(ReadFile(out)));
}

TEST_F(EndToEndTest, NoVarianceAndIterationLimits) {
  const std::string in = Generate("indep_limits.txt", "indep", 300, 0.0, 1);
  const std::string kNotRequested =
      "\nThe covariance matrix was not requested (--no_variance). \n\n";
  const std::string kLastIteration =
      "\nAs of the last iteration, these are the estimates for beta and lambda: the fit reached "
      "its iteration limit of 2 (--max_itr) before it converged, so they are not the "
      "maximum-likelihood estimates, and there are no standard errors. Run it again with a "
      "higher --max_itr for the maximum. \n\n";
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    int exit_status;
    std::string printed;
    std::string header_sentence;  // empty: no results file
  };
  const Case cases[] = {
      {"no variance",
       {"--no_variance"},
       0,
       "Done running ostrelund. Check output in: ",
       kNotRequested},
      // One iteration leaves no estimates at all.
      {"one iteration",
       {"--max_itr", "1"},
       255,
       "ERROR in Performing E-M Algorithm for Parameter Estimation. The fit reached its iteration "
       "limit of 1 (--max_itr) before its first full iteration: there are no estimates. Run it "
       "again with a higher --max_itr.\n",
       ""},
      {"two iterations",
       {"--max_itr", "2"},
       255,
       "ERROR in Performing E-M Algorithm for Parameter Estimation. The fit reached its iteration "
       "limit of 2 (--max_itr) before it converged: its estimates as of the last iteration, "
       "without standard errors, are in '",
       kLastIteration},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string out = Path("limits_out_" + std::to_string(index++) + ".txt");
    std::vector<std::string> args = {"--in",           in,           "--out", out,   "--model",
                                     "(L, R)=X_1+X_2", "--inf_char", "Inf",   "--r", "0"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), c.exit_status) << c.label << "\n" << output;
    EXPECT_NE(output.find(c.printed), std::string::npos) << c.label << "\n" << output;
    EXPECT_EQ(output.find("Now computing Covariance Matrix"), std::string::npos) << c.label;
    if (c.header_sentence.empty()) {
      EXPECT_FALSE(FileExists(out)) << c.label;
      continue;
    }
    const std::string text = ReadFile(out);
    EXPECT_NE(text.find(c.header_sentence), std::string::npos) << c.label << "\n" << text;
    EXPECT_EQ(text.find("Covariance Matrix"), std::string::npos) << c.label;
    const Results results = ParseResults(text);
    ASSERT_EQ(results.provisional_rows.size(), 2u) << c.label;
    EXPECT_EQ(results.provisional_rows[0].size(), 2u) << c.label;
    ASSERT_EQ(results.num_distinct_times.size(), 1u) << c.label;
    EXPECT_EQ(static_cast<int>(results.provisional_rows[1].size()), results.num_distinct_times[0])
        << c.label;
    if (c.exit_status == 0) {
      // Converged estimates lie near the truth (standard errors are about 0.15 and 0.08 here).
      EXPECT_NEAR(results.provisional_rows[0][0], kTrueBeta[0], 0.5) << c.label;
      EXPECT_NEAR(results.provisional_rows[0][1], kTrueBeta[1], 0.3) << c.label;
    }
  }
}

TEST_F(EndToEndTest, SummaryCountsSubjectsSkippedForMissingValues) {
  // The generated file with X_2 of its second and fifth subjects replaced by "NA".
  std::istringstream lines(ReadFile(Generate("indep_na_source.txt", "indep", 100, 0.0, 1)));
  std::ostringstream data;
  std::string line;
  for (int row = 0; std::getline(lines, line); ++row) {
    if (row == 2 || row == 5) line = line.substr(0, line.rfind('\t')) + "\tNA";
    data << line << "\n";
  }
  const std::string in = Path("indep_na.txt");
  std::ofstream(in) << data.str();
  struct Case {
    std::string file;
    std::string num_subjects;
    std::string summary;
  };
  const Case cases[] = {
      {Path("indep_na_source.txt"), "100", "\tFound 100 Subjects, 1 dependent covariate(s), with "},
      {in, "98",
       "\tFound 98 Subjects (2 Subjects skipped due to missing values), 1 dependent "
       "covariate(s), with corresponding number of distinct jump points (lambda values): ("},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Run(kProgram,
                  {"--in", c.file, "--out", Path("na_out.txt"), "--model", "(L, R)=X_1+X_2",
                   "--inf_char", "Inf", "--r", "0", "--no_variance"},
                  &output),
              0)
        << output;
    EXPECT_NE(output.find(c.summary), std::string::npos) << output;
    EXPECT_NE(ReadFile(Path("na_out.txt")).find("\nNum Subjects: " + c.num_subjects + "\n"),
              std::string::npos);
  }
}

TEST_F(EndToEndTest, TwoEventTypes) {
  const std::string in = Generate("two_events.txt", "indep", 400, 0.0, 2);
  const std::string out = Path("two_events_out.txt");
  std::string output;
  ASSERT_EQ(Run(kProgram,
                {"--in", in, "--out", out, "--model", "(L, R)=X_1+X_2", "--inf_char", "Inf", "--r",
                 "0,0", "--event_type", "Event", "--event_order", "A,B"},
                &output),
            0)
      << output;
  const Results results = ParseResults(ReadFile(out));
  ASSERT_TRUE(results.has_sigma_squared);
  // The generator's random-effect variance is 0.5.
  EXPECT_GT(results.sigma_squared, 0.0);
  EXPECT_LT(results.sigma_squared, 2.0);
  EXPECT_EQ(results.matrix_header,
            (std::vector<std::string>{"X_1_1", "X_2_1", "X_1_2", "X_2_2", "sigma^2"}));
  EXPECT_EQ(results.matrix_row_names,
            (std::vector<std::string>{"X_1_1:", "X_2_1:", "X_1_2:", "X_2_2:", "sigma^2:"}));
  ASSERT_EQ(results.matrix.size(), 5u);
  for (const std::vector<double>& row : results.matrix) ASSERT_EQ(row.size(), 5u);
  EXPECT_GT(results.matrix[4][4], 0.0);
  ASSERT_EQ(results.events.size(), 2u);
  EXPECT_EQ(results.num_distinct_times.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const EventResults& event = results.events[k];
    ASSERT_EQ(event.beta.size(), 2u);
    for (int j = 0; j < 2; ++j) {
      const double variance = results.matrix[2 * k + j][2 * k + j];
      EXPECT_NEAR(event.se[j], std::sqrt(variance), 1e-14 * event.se[j]);
      EXPECT_NEAR(event.z[j], event.beta[j] / event.se[j], 1e-12 * std::fabs(event.z[j]));
      EXPECT_LT(std::fabs(event.beta[j] - kTrueBeta[j]), 4.0 * event.se[j]) << k << " " << j;
    }
    EXPECT_EQ(static_cast<int>(event.times.size()), results.num_distinct_times[k]);
  }
  EXPECT_NE(ReadFile(out).find("Estimates and Hazard Function for k = 2 (B)\n"), std::string::npos);
}

TEST_F(EndToEndTest, RightCensoredEventTypesAreNotEstimated) {
  // Rows of the right-censored event type B carry (time, status) in the interval-end columns.
  const std::string in = Path("right_censored.txt");
  std::ofstream(in) << "L\tR\tEvent\tX_1\n0\t1\tA\t0\n2\t1\tB\t0\n1\t2\tA\t1\n3\t0\tB\t1\n"
                       "2\tInf\tA\t0\n1\t1\tB\t0\n0.5\t2\tA\t1\n2\t0\tB\t1\n";
  const std::string out = Path("right_censored_out.txt");
  std::string output;
  EXPECT_EQ(
      Run(kProgram,
          {"--in", in, "--out", out, "--model", "(L, R)=X_1", "--inf_char", "Inf", "--r", "0,0",
           "--event_type", "Event", "--event_order", "A,B", "--right_censored_events", "B"},
          &output),
      255)
      << output;
  EXPECT_NE(output.find("ERROR: Event type 'B' is listed in --right_censored_events, but only "
                        "interval-censored event types can be estimated.\n"),
            std::string::npos)
      << output;
  EXPECT_FALSE(FileExists(out));
}

// The note on the forcing of right-censored subjects counts them by hand. In `kForced` the largest
// left end is 2: (2, Inf] and (1.5, Inf] are right-censored in the file, and the right ends 3, 4
// and 5 lie beyond 2, so forcing treats those 3 subjects as right-censored too; the distinct times
// 0.5, 1, 1.5, 2, 3, 4, 5 lose 3, 4 and 5. `kNoneInFile` has 6 and 7 for the two Inf, so 5
// subjects are forced and 6 and 7 go as well.
TEST_F(EndToEndTest, ForcingNoteCountsTheRightCensoredSubjects) {
  const char* kForced[8][2] = {{"0", "1"}, {"1", "3"}, {"2", "Inf"},   {"0.5", "4"},
                               {"1", "2"}, {"0", "5"}, {"1.5", "Inf"}, {"0", "0.5"}};
  const char* kNoneInFile[8][2] = {{"0", "1"}, {"1", "3"}, {"2", "6"},   {"0.5", "4"},
                                   {"1", "2"}, {"0", "5"}, {"1.5", "7"}, {"0", "0.5"}};
  // Right ends up to the largest left end 1 or Inf: nothing to force.
  const char* kNothingToForce[8][2] = {{"0", "1"},   {"1", "Inf"}, {"0", "0.5"}, {"0.5", "1"},
                                       {"1", "Inf"}, {"0", "1"},   {"0.5", "1"}, {"0", "0.5"}};
  // Largest left end 1: the right ends 2, 3, 1.5 and 4 are forced, and 6 distinct times keep 2.
  const char* kForcedOnly[8][2] = {{"0", "1"},   {"1", "2"}, {"0", "0.5"}, {"0.5", "3"},
                                   {"1", "1.5"}, {"0", "1"}, {"0.5", "4"}, {"0", "0.5"}};
  typedef const char*(*Intervals)[2];
  auto one_event_type = [](Intervals intervals) {
    std::string text = "L\tR\tX_1\n";
    for (int i = 0; i < 8; ++i) {
      text += std::string(intervals[i][0]) + "\t" + intervals[i][1] + "\t" + std::to_string(i % 2) +
              "\n";
    }
    return text;
  };
  std::string two_event_types = "L\tR\tEvent\tX_1\n";
  for (int i = 0; i < 8; ++i) {
    const std::string x = "\t" + std::to_string(i % 2) + "\n";
    two_event_types += std::string(kForced[i][0]) + "\t" + kForced[i][1] + "\tA" + x +
                       kForcedOnly[i][0] + "\t" + kForcedOnly[i][1] + "\tB" + x;
  }
  const std::string kHint = "; run with --noforce_right_censored to keep them as they are.\n";
  const std::string kSomeInFile =
      "\tNote: Event 1 was updated to have only 4 distinct times (originally had 7 distinct "
      "times): 2 of the 8 Subjects were Right-Censored in the file, and 3 more, whose "
      "Right-Interval time is finite but greater than the biggest Left-Interval time (2), were "
      "treated as being Right-Censored" +
      kHint;
  const std::string kOriginallyNone =
      "distinct times): Originally there were no Right-Censored Subjects, but analyis works better "
      "if we force at least one Right-Censored Subject; so all Subjects whose Right-Interval time "
      "is greater than the biggest Left-Interval time were treated as being Right-Censored. That "
      "is ";
  struct Case {
    const char* label;
    std::string data;
    std::vector<std::string> extra;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"some right-censored in the file", one_event_type(kForced), {"--r", "0"}, {kSomeInFile}},
      {"none right-censored in the file",
       one_event_type(kNoneInFile),
       {"--r", "0"},
       {"\tNote: Event 1 was updated to have only 4 distinct times (originally had 9 " +
        kOriginallyNone + "5 of the 8 Subjects" + kHint}},
      {"forcing turned off", one_event_type(kForced), {"--r", "0", "--noforce_right_censored"}, {}},
      {"nothing to force", one_event_type(kNothingToForce), {"--r", "0"}, {}},
      {"each event type counted apart",
       two_event_types,
       {"--r", "0,0", "--event_type", "Event", "--event_order", "A,B"},
       {kSomeInFile,
        "\tNote: Event 2 was updated to have only 2 distinct times (originally had 6 " +
            kOriginallyNone + "4 of the 8 Subjects" + kHint}},
  };
  for (const Case& c : cases) {
    const std::string in = Path("forcing.txt");
    std::ofstream(in) << c.data;
    std::vector<std::string> args = {"--in",    in,           "--out",      Path("forcing_out.txt"),
                                     "--model", "(L, R)=X_1", "--inf_char", "Inf"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), 0) << c.label << "\n" << output;
    size_t position = 0;
    for (const std::string& note : c.notes) {
      const size_t found = output.find(note, position);
      ASSERT_NE(found, std::string::npos) << c.label << ": " << note << "\n" << output;
      position = found + note.size();
    }
    size_t num_notes = 0;
    for (size_t at = output.find("\tNote: "); at != std::string::npos;
         at = output.find("\tNote: ", at + 1)) {
      ++num_notes;
    }
    EXPECT_EQ(num_notes, c.notes.size()) << c.label << "\n" << output;
  }
}

// Bad data or options: the run stops with status 255 and a message that says what is wrong and
// where, and leaves no results file.
TEST_F(EndToEndTest, BadInputIsRefusedWithItsReason) {
  const std::string two_events =
      "L\tR\tEvent\tX_1\n0\t1\tA\t0\n1\t2\tB\t0\n1\t2\tA\t1\n0.5\t3\tB\t1\n";
  // Right-censored rows carry (time, status) in the interval-end columns.
  const std::string right_censored =
      "L\tR\tEvent\tX_1\n1\t1\tB\t0\n2\t0\tB\t1\n3\t1\tB\t0\n1.5\t0\tB\t1\n2.5\t1\tB\t1\n";
  const std::string kNotEstimated =
      "' is listed in --right_censored_events, but only interval-censored event types can be "
      "estimated.\n";
  struct Case {
    const char* label;
    std::string data;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"repeated event type",
       two_events,
       {"--model", "(L, R)=X_1", "--r", "0,0,0", "--event_type", "Event", "--event_order", "A,B,A"},
       "ERROR: Event type 'A' is listed more than once in --event_order.\n"},
      {"every event type right-censored",
       right_censored,
       {"--model", "(L, R)=X_1", "--r", "0", "--right_censored_events", "ALL"},
       "ERROR: Event type 'ALL" + kNotEstimated},
      {"one right-censored event type without --event_order",
       right_censored,
       {"--model", "(L, R)=X_1", "--r", "0", "--event_type", "Event", "--right_censored_events",
        "B"},
       "ERROR: Event type 'B" + kNotEstimated},
      {"status going back to 0",
       "id\ttime\tstatus\tX_1\na\t1\t0\t0\na\t2\t1\t0\nb\t2\t0\t1\nb\t3\t1\t1\na\t4\t0\t0\n",
       {"--id_col", "id", "--model", "(time, status)=X_1", "--r", "0"},
       "ERROR: The status of subject 'a' goes back from 1 (at time 2) to 0 (at time 4) on data "
       "row 5; once the event is seen, the status must stay 1." +
           std::string(file_reader_utils::kJoinedFilesHint) + "\n"},
      // Two centres' files joined, each numbering its subjects from 1.
      {"subject ids repeated across joined files",
       "id\ttime\tstatus\ttrt\n1\t0\t0\t1\n1\t2\t1\t1\n2\t0\t0\t0\n2\t3\t1\t0\n"
       "1\t0\t0\t0\n1\t4\t1\t0\n2\t0\t0\t1\n2\t5\t1\t1\n",
       {"--id_col", "id", "--model", "(time, status)=trt", "--r", "0"},
       "ERROR: Subject '1' has two rows at time 0 that disagree on column 'trt': data row 1 holds "
       "1 and data row 5 holds 0. A subject's rows at one time describe one visit." +
           std::string(file_reader_utils::kJoinedFilesHint) + "\n"},
      {"interval end out of range",
       "L\tR\tX_1\n0\t1\t0\n1\t1e400\t1\n",
       {"--model", "(L, R)=X_1", "--r", "0"},
       "ERROR in Reading data value: Unable to parse '1e400' as a numeric value (column 'R', data "
       "row 2).\n"},
      {"term given twice",
       "L\tR\tX_1\tX_2\n0\t1\t2\t1\n1\t2\t1\t0\n0.5\t3\t1\t1\n2\tInf\t0\t0\n",
       {"--model", "(L, R)=X_1+X_2+X_1", "--r", "0"},
       "ERROR: The term 'X_1' appears more than once on the right-hand side of the model.\n"},
      {"as many linear terms as subjects",
       "L\tR\tX_1\tG$\n0\t1\t2\ta\n1\t2\t1\tb\n0.5\t3\t1\tc\n",
       {"--model", "(L, R)=X_1+G$", "--r", "0"},
       "ERROR: Model 1 has 3 linear terms, but only 3 subjects: a model needs fewer linear terms "
       "than subjects.\n"},
      {"no event observed",
       "L\tR\tX_1\n0\tInf\t0\n1\tInf\t1\n0.5\tInf\t1\n2\tInf\t0\n",
       {"--model", "(L, R)=X_1", "--r", "0"},
       "ERROR: No event is observed for event type 'Status': every subject is right-censored (no "
       "interval has a finite right end), so the model cannot be estimated.\n"},
      {"every interval from 0",
       "L\tR\tX_1\n0\t1\t0\n0\t2\t1\n0\t3\t1\n0\tInf\t0\n",
       {"--model", "(L, R)=X_1", "--r", "0"},
       "ERROR: Every interval of event type 'Status' starts at 0 (no subject has a positive left "
       "end L), so the data hold no information to estimate the model.\n"},
      {"constant covariate",
       "L\tR\tX_1\tX_2\n0\t1\t1\t0.5\n1\t2\t1\t2\n0.5\t3\t1\t1\n2\tInf\t1\t3\n",
       {"--model", "(L, R)=X_1+X_2", "--r", "0"},
       "ERROR: Covariate 'X_1' of event type 'Status' takes the same value (1) for every "
       "subject: the models have no intercept (the baseline hazard plays that role), so its "
       "coefficient cannot be estimated. Remove it from the model.\n"},
      // X_2 = 2 X_1 + 1; both are standardized first.
      {"collinear covariates",
       "L\tR\tX_1\tX_2\n0\t1\t0.5\t2\n1\t2\t2\t5\n0.5\t3\t1\t3\n2\tInf\t3\t7\n",
       {"--model", "(L, R)=X_1+X_2", "--r", "0"},
       "ERROR: Covariates 'X_1', 'X_2' of event type 'Status' are collinear: a combination of "
       "them takes the same value for every subject, so their coefficients cannot be told apart. "
       "Remove one of them from the model.\n"},
      {"Gamma of a negative value",
       "L\tR\tX_1\n0\t1\t2\n1\t2\t-1\n0.5\t3\t1\n",
       {"--model", "(L, R)=X_1+Gamma(X_1)", "--r", "0"},
       "ERROR: Unable to evaluate the model on data row 2: the argument of Gamma in 'Gamma(X_1)' "
       "is -1, but it must be above 0.\n"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string in = Path("bad_input_" + std::to_string(index) + ".txt");
    const std::string out = Path("bad_input_out_" + std::to_string(index++) + ".txt");
    std::ofstream(in) << c.data;
    std::vector<std::string> args = {"--in", in, "--out", out, "--inf_char", "Inf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(Run(kProgram, args, &output), 255) << c.label << "\n" << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.label << "\n" << output;
    EXPECT_FALSE(FileExists(out)) << c.label;
  }
}

TEST_F(EndToEndTest, StandardizationDoesNotChangeTheEstimates) {
  struct Case {
    std::string in;
    const char* r;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {Generate("indep_std.txt", "indep", 400, 0.0, 1), "0", {}},
      {Generate("two_events_std.txt", "indep", 400, 0.0, 2),
       "0,0",
       {"--event_type", "Event", "--event_order", "A,B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // X_2 in units of a thirtieth: raw steps of one size would move its log hazard 30 times as
    // far as X_1's.
    const std::string in = c.in + ".x_2.txt";
    int x_2 = -1;
    std::ofstream(in) << RewriteRows(ReadFile(c.in), [&](int row, std::vector<std::string> fields) {
      if (row == 0) {
        x_2 = static_cast<int>(std::find(fields.begin(), fields.end(), "X_2") - fields.begin());
      } else {
        fields[x_2] = std::to_string(30.0 * std::stod(fields[x_2]));
      }
      return std::vector<std::string>{JoinTabs(fields)};
    });
    std::vector<Results> runs;
    for (const std::string option : {"", "--nostd"}) {
      const std::string out = Path("std_out" + option + ".txt");
      // Both fits taken to the maximum, where they must agree: at the default threshold each stops
      // where its own road has come within it, a few millionths apart.
      std::vector<std::string> args = {"--in",           in,           "--out", out,   "--model",
                                       "(L, R)=X_1+X_2", "--inf_char", "Inf",   "--r", c.r,
                                       "--accuracy",     "1e-8"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      if (!option.empty()) args.push_back(option);
      std::string output;
      ASSERT_EQ(Run(kProgram, args, &output), 0) << option << "\n" << output;
      runs.push_back(ParseResults(ReadFile(out)));
      ASSERT_EQ(runs.back().events.size(), c.options.empty() ? 1u : 2u);
    }
    for (size_t k = 0; k < runs[0].events.size(); ++k) {
      const EventResults& standardized = runs[0].events[k];
      const EventResults& raw = runs[1].events[k];
      for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(standardized.beta[j], raw.beta[j], 1e-6);
        // The profile steps are the same moves of the log hazard in either unit.
        EXPECT_NEAR(standardized.se[j], raw.se[j], 0.005 * raw.se[j]) << k << " " << j;
      }
      ASSERT_EQ(standardized.cumulative_hazard.size(), raw.cumulative_hazard.size());
      for (size_t m = 0; m < raw.cumulative_hazard.size(); ++m) {
        EXPECT_NEAR(standardized.cumulative_hazard[m], raw.cumulative_hazard[m], 1e-6);
      }
    }
  }
}

// A fit does not depend on the unit of time: every valuation of a covariate that changes between
// visits fits the same at times scaled from 1e-9 to 1e15 (epoch milliseconds are near 1.7e12).
// One CTest test per valuation: each fits the file six times with the covariance.
class TimesInAnyUnitTest : public EndToEndTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(TimesInAnyUnitTest, GiveTheSameFit) {
  const char* valuation = GetParam();
  const std::string in = Path("linear_x3.txt");
  ASSERT_EQ(Run(kGenerator,
                {"--n", "200", "--r", "0", "--seed", "5", "--layout", "dep", "--x3", "linear",
                 "--visits", "continuous", "--out", in},
                nullptr),
            0);
  const std::string text = ReadFile(in);
  auto scaled_file = [&](const double scale) {
    const std::string path = Path("linear_x3_scaled.txt");
    std::ofstream(path) << RewriteRows(text, [scale](int row, std::vector<std::string> fields) {
      if (row > 0) {
        std::ostringstream time;
        time.precision(17);
        time << std::stod(fields[1]) * scale;
        fields[1] = time.str();
      }
      return std::vector<std::string>{JoinTabs(fields)};
    });
    return path;
  };
  auto fit = [&](const std::string& data) {
    const std::string out = Path("scaled_out.txt");
    std::string output;
    EXPECT_EQ(
        Run(kProgram,
            {"--in", data, "--out", out, "--id_col", "id", "--model", "(time, status)=X_1+X_2+X_3",
             "--r", "0", "--extrapolation", std::string("X_3=") + valuation},
            &output),
        0)
        << valuation << "\n"
        << output;
    return ParseResults(ReadFile(out));
  };
  const Results unscaled = fit(in);
  ASSERT_EQ(unscaled.events.size(), 1u) << valuation;
  const EventResults& want = unscaled.events[0];
  ASSERT_EQ(want.beta.size(), 3u) << valuation;
  for (const double scale : {1e-9, 1e-3, 1e3, 1e12, 1e15}) {
    const Results results = fit(scaled_file(scale));
    ASSERT_EQ(results.events.size(), 1u) << valuation << " " << scale;
    const EventResults& got = results.events[0];
    ASSERT_EQ(got.beta.size(), 3u) << valuation << " " << scale;
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(got.beta[j], want.beta[j], 1e-8 * std::fabs(want.beta[j]))
          << valuation << " " << scale << " j=" << j;
      EXPECT_NEAR(got.se[j], want.se[j], 1e-6 * want.se[j])
          << valuation << " " << scale << " j=" << j;
    }
    ASSERT_EQ(got.cumulative_hazard.size(), want.cumulative_hazard.size());
    for (size_t m = 0; m < want.cumulative_hazard.size(); ++m) {
      EXPECT_NEAR(got.cumulative_hazard[m], want.cumulative_hazard[m],
                  1e-8 * want.cumulative_hazard[m])
          << valuation << " " << scale << " m=" << m;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Valuations, TimesInAnyUnitTest,
                         ::testing::Values("lin_interp", "left", "right", "nearest", "baseline"));

// X_3 = X_1 + X_2 + N(0, 0.01^2): along (1, 1, -1) the covariates vary only by the noise. The same
// model written with Z = X_3 - X_1 - X_2 in place of X_3 is well conditioned, and its coefficient
// of Z is that of X_3 (b1 X1 + b2 X2 + b3 X3 = (b1 + b3) X1 + (b2 + b3) X2 + b3 Z): so are the
// estimate and its standard error, about 3 to 7 here, in either form of the covariance and with
// two event types.
// One CTest test per case: each fits its subjects twice with the covariance (two event types on
// fewer, since each of their fits costs both types' sums at every node).
struct CollinearCase {
  const char* event_types;
  const char* form;
  const char* n;
};
const CollinearCase kCollinearCases[] = {{"1", "--pos_def_var", "1000"},
                                         {"1", "--nopos_def_var", "1000"},
                                         {"2", "--pos_def_var", "500"}};

class NearlyCollinearTest : public EndToEndTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(NearlyCollinearTest, CovariatesKeepTheirStandardErrors) {
  {
    const CollinearCase& c = kCollinearCases[GetParam()];
    const bool two = std::string(c.event_types) == "2";
    SCOPED_TRACE(std::string(c.event_types) + " " + c.form);
    const std::string in = Path(std::string("collinear_") + c.event_types + ".txt");
    ASSERT_EQ(Run(kGenerator,
                  {"--n", c.n, "--r", "0", "--seed", "1", "--layout", "indep", "--event_types",
                   c.event_types, "--collinear", "0.01", "--out", in},
                  nullptr),
              0);
    const std::string with_z = Path("collinear_z.txt");
    std::ofstream(with_z) << RewriteRows(
        ReadFile(in), [](int row, std::vector<std::string> fields) {
          if (row == 0) {
            fields.push_back("Z");
          } else {
            const size_t x_1 = fields.size() - 3;
            std::ostringstream z;
            z.precision(17);
            z << std::stod(fields[x_1 + 2]) - std::stod(fields[x_1]) - std::stod(fields[x_1 + 1]);
            fields.push_back(z.str());
          }
          return std::vector<std::string>{JoinTabs(fields)};
        });
    auto fit = [&](const std::string& data, const std::string& model) {
      const std::string out = Path("collinear_out.txt");
      std::vector<std::string> args = {"--in",       data,  "--out",      out,    "--model", model,
                                       "--inf_char", "Inf", "--accuracy", "1e-8", c.form};
      const std::vector<std::string> types = {"--r",   "0,0",           "--event_type",
                                              "Event", "--event_order", "A,B"};
      if (two) {
        args.insert(args.end(), types.begin(), types.end());
      } else {
        args.insert(args.end(), {"--r", "0"});
      }
      std::string output;
      EXPECT_EQ(Run(kProgram, args, &output), 0) << output;
      return ParseResults(ReadFile(out));
    };
    const Results collinear = fit(in, "(L, R)=X_1+X_2+X_3");
    const Results reference = fit(with_z, "(L, R)=X_1+X_2+Z");
    ASSERT_EQ(collinear.events.size(), two ? 2u : 1u);
    ASSERT_EQ(reference.events.size(), collinear.events.size());
    for (size_t k = 0; k < collinear.events.size(); ++k) {
      const EventResults& got = collinear.events[k];
      const EventResults& want = reference.events[k];
      ASSERT_EQ(got.beta.size(), 3u) << k;
      ASSERT_EQ(want.beta.size(), 3u) << k;
      EXPECT_NEAR(got.beta[2], want.beta[2], 1e-3 * want.se[2]) << k;
      EXPECT_GT(want.se[2], 1.0) << k;
      EXPECT_NEAR(got.se[2], want.se[2], 0.01 * want.se[2]) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachCase, NearlyCollinearTest,
                         ::testing::Range(size_t{0}, std::size(kCollinearCases)));

}  // namespace
}  // namespace ostrelund_test
