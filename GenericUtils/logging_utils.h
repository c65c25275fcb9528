#pragma once

#include <cstdint>
#include <string>

// Coloured log lines on standard output. The colour escapes are settled by the first line written
// (from GetUseLogColors() at that moment) and never change afterwards. `file` is a source path of
// which only the file name is printed. The fatal forms write their block, flush, and then throw
// the std::string "LOG_FATAL '<message>'".

void SetColors();
// A line break and a flush.
void LOG_LINE();

void LOG_INFO(const std::string& message);
void TLOG_INFO(const std::string& message);
void DLOG_INFO(const std::string& message);
void TDLOG_INFO(const std::string& message);

void LOG_WARNING(const std::string& message);
void TLOG_WARNING(const std::string& message);
void DLOG_WARNING(const std::string& message);
void DTLOG_WARNING(const std::string& message);

// Written only when `level` >= GetVerbosity().
void VLOG(const int32_t level, const std::string& message);
void VTLOG(const int32_t level, const std::string& message);

void LogError(const std::string& file, const uint64_t& line, const std::string& function,
              const std::string& message);
void TLogError(const std::string& file, const uint64_t& line, const std::string& function,
               const std::string& message);
void DLogError(const std::string& file, const uint64_t& line, const std::string& function,
               const std::string& message);
void DTLogError(const std::string& file, const uint64_t& line, const std::string& function,
                const std::string& message);
inline void LogError(const std::string& file, const uint64_t& line, const std::string& message) {
  LogError(file, line, "", message);
}

[[noreturn]] void LogFatal(const std::string& file, const uint64_t& line,
                           const std::string& function, const std::string& message);
[[noreturn]] void TLogFatal(const std::string& file, const uint64_t& line,
                            const std::string& function, const std::string& message);
[[noreturn]] void DLogFatal(const std::string& file, const uint64_t& line,
                            const std::string& function, const std::string& message);
[[noreturn]] void DTLogFatal(const std::string& file, const uint64_t& line,
                             const std::string& function, const std::string& message);
[[noreturn]] inline void LogFatal(const std::string& file, const uint64_t& line,
                                  const std::string& message) {
  LogFatal(file, line, "", message);
}

// Fatal (as LogFatal / TLogFatal) when `condition` is false; nothing otherwise.
void Check(const std::string& file, const uint64_t& line, const std::string& function,
           const bool condition, const std::string& message);
void TCheck(const std::string& file, const uint64_t& line, const std::string& function,
            const bool condition, const std::string& message);
void DCheck(const std::string& file, const uint64_t& line, const std::string& function,
            const bool condition, const std::string& message);
void DTCheck(const std::string& file, const uint64_t& line, const std::string& function,
             const bool condition, const std::string& message);
