/*
 * Writes log messages, errors included, to standard output, with a coloured header and optionally
 * the time. The public functions are thin: each family passes on to one writer, and a flag tells
 * that writer whether to put GetMsTimeStr in the header. Every writer calls SetColors first, so
 * the first message fixes the colour choice for the rest of the run. The fatal writer throws after
 * printing, and the check functions reach it when their condition is false.
 */
#include "GenericUtils/logging_utils.h"

#include <iostream>

#include "GenericUtils/init_utils.h"
#include "GenericUtils/platform_utils.h"

namespace {

// Writable so that turning colours off can empty them in place.
char kColorPurple[8] = "\033[0;35m";
// Seven characters and the terminator fill the array exactly, so a longer colour sequence needs a
// larger one.
char kColorOrange[8] = "\033[0;33m";
char kColorGreen[8] = "\033[0;32m";
char kColorRed[8] = "\033[0;31m";
// This sequence resets the terminal's attributes, so messages appear in its default colour,
// whichever that is.
char kColorBlack[8] = "\033[0m";
// Set once by SetColors and not cleared again; a later SetUseLogColors has no effect on the
// output.
bool kIsColorSet = false;

// "Run" becomes " (Run)". An empty name adds nothing, so the header goes straight on after the
// line number.
std::string FunctionSuffix(const std::string& function) {
  return function.empty() ? "" : " (" + function + ")";
}

// Only the time and the label are coloured; the reset comes before the message.
void WriteInfo(const bool with_time, const std::string& message) {
  SetColors();
  std::cout << kColorGreen;
  if (with_time) std::cout << GetMsTimeStr() << " ";
  std::cout << "INFO: " << kColorBlack << message << std::endl;
}

void WriteWarning(const bool with_time, const std::string& message) {
  SetColors();
  // Ends a line that may still be open; after a finished line it leaves a blank one.
  std::cout << std::endl << kColorOrange;
  if (with_time) std::cout << GetMsTimeStr() << " ";
  std::cout << "WARNING: " << kColorBlack << message << std::endl;
}

void WriteError(const bool with_time, const std::string& file, const uint64_t& line,
                const std::string& function, const std::string& message) {
  SetColors();
  std::cout << std::endl << kColorRed;
  if (with_time) std::cout << GetMsTimeStr() << " ";
  std::cout << "ERROR in " << platform_utils::GetFileName(file) << ", line " << line
            << FunctionSuffix(function) << ":";
  // The plain form ends its header without a flush; the timed form flushes it.
  if (with_time) {
    std::cout << std::endl;
  } else {
    std::cout << "\n";
  }
  std::cout << kColorBlack << message << std::endl;
}

// Prints and flushes the report before throwing, so it is visible even if nothing catches. What is
// thrown is a std::string, so a handler for std::exception does not catch it. Uncaught after a
// successful InitMain, it ends in global_terminate_fn, which aborts without output.
[[noreturn]] void WriteFatalAndThrow(const bool with_time, const std::string& file,
                                     const uint64_t& line, const std::string& function,
                                     const std::string& message) {
  SetColors();
  std::cout << std::endl << kColorPurple;
  if (with_time) std::cout << GetMsTimeStr() << " ";
  std::cout << "FATAL ERROR in " << platform_utils::GetFileName(file) << ", line " << line
            << FunctionSuffix(function);
  // With no message the header closes with a full stop on the same line; otherwise the message
  // follows on a line of its own.
  if (message.empty()) {
    std::cout << "." << kColorBlack << std::endl;
  } else {
    std::cout << ":" << std::endl << kColorBlack << message << std::endl;
  }
  // Callers that catch see the message wrapped: "bad row" arrives as "LOG_FATAL 'bad row'",
  // without file or line.
  throw std::string("LOG_FATAL '" + message + "'");
}

}  // namespace

// Cutting each sequence to an empty string lets the writers print the colours unconditionally. The
// setting is read at the first call only, so colours must be turned off before the first message.
void SetColors() {
  if (kIsColorSet) return;
  kIsColorSet = true;
  if (!GetUseLogColors()) {
    kColorPurple[0] = '\0';
    kColorOrange[0] = '\0';
    kColorGreen[0] = '\0';
    kColorRed[0] = '\0';
    kColorBlack[0] = '\0';
  }
}

// Does not go through SetColors, so colours can still be turned off after it.
void LOG_LINE() { std::cout << std::endl; }

void LOG_INFO(const std::string& message) { WriteInfo(false, message); }
void TLOG_INFO(const std::string& message) { WriteInfo(true, message); }
// Here the D forms print just what their plain counterparts print.
void DLOG_INFO(const std::string& message) { WriteInfo(false, message); }
void TDLOG_INFO(const std::string& message) { WriteInfo(true, message); }

void LOG_WARNING(const std::string& message) { WriteWarning(false, message); }
void TLOG_WARNING(const std::string& message) { WriteWarning(true, message); }
void DLOG_WARNING(const std::string& message) { WriteWarning(false, message); }
void DTLOG_WARNING(const std::string& message) { WriteWarning(true, message); }

// Prints when the level is at least the verbosity, so a higher setting prints less: at verbosity
// 2, levels 0 and 1 are dropped and 2 appears. The caller builds the message either way.
void VLOG(const int32_t level, const std::string& message) {
  if (level >= GetVerbosity()) LOG_INFO(message);
}

void VTLOG(const int32_t level, const std::string& message) {
  if (level >= GetVerbosity()) TLOG_INFO(message);
}

void LogError(const std::string& file, const uint64_t& line, const std::string& function,
              const std::string& message) {
  WriteError(false, file, line, function, message);
}
void TLogError(const std::string& file, const uint64_t& line, const std::string& function,
               const std::string& message) {
  WriteError(true, file, line, function, message);
}
void DLogError(const std::string& file, const uint64_t& line, const std::string& function,
               const std::string& message) {
  WriteError(false, file, line, function, message);
}
void DTLogError(const std::string& file, const uint64_t& line, const std::string& function,
                const std::string& message) {
  WriteError(true, file, line, function, message);
}

// Does not return to the caller: it leaves by the exception from WriteFatalAndThrow.
void LogFatal(const std::string& file, const uint64_t& line, const std::string& function,
              const std::string& message) {
  WriteFatalAndThrow(false, file, line, function, message);
}
void TLogFatal(const std::string& file, const uint64_t& line, const std::string& function,
               const std::string& message) {
  WriteFatalAndThrow(true, file, line, function, message);
}
void DLogFatal(const std::string& file, const uint64_t& line, const std::string& function,
               const std::string& message) {
  WriteFatalAndThrow(false, file, line, function, message);
}
void DTLogFatal(const std::string& file, const uint64_t& line, const std::string& function,
                const std::string& message) {
  WriteFatalAndThrow(true, file, line, function, message);
}

// Returns silently when the condition holds. The message argument is evaluated before the call in
// both cases, so a costly text is paid for even when the check passes.
void Check(const std::string& file, const uint64_t& line, const std::string& function,
           const bool condition, const std::string& message) {
  if (!condition) LogFatal(file, line, function, message);
}
void TCheck(const std::string& file, const uint64_t& line, const std::string& function,
            const bool condition, const std::string& message) {
  if (!condition) TLogFatal(file, line, function, message);
}
void DCheck(const std::string& file, const uint64_t& line, const std::string& function,
            const bool condition, const std::string& message) {
  // Goes through LogFatal, which gives the same output and exception as DLogFatal would.
  if (!condition) LogFatal(file, line, function, message);
}
void DTCheck(const std::string& file, const uint64_t& line, const std::string& function,
             const bool condition, const std::string& message) {
  if (!condition) TLogFatal(file, line, function, message);
}
