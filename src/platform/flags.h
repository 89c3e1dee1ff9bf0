#pragma once
// Command-line flags with the conventional rules of this program:
//   -flag / --flag (one or two hyphens), --flag=value or --flag value for
//   non-boolean flags, booleans only as --flag or --flag=true/false;
//   parsing stops at the first word that is not a flag (a lone "-" stops
//   too; "--" is consumed and stops); a repeated flag keeps its last value.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::flags {

using Duration = std::chrono::nanoseconds;

// "300ms", "1.5h", "1m30s", "2h45m", "0": a signed sequence of decimal
// numbers each with a unit (ns, us, µs, ms, s, m, h).
[[nodiscard]] Result<Duration> ParseDuration(std::string_view text);
// The shortest form: "30s", "1m30s", "2h0m0s", "1.5s", "250ms", "0s".
std::string FormatDuration(Duration d);

class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  void Bool(const std::string& name, bool* target, bool def, const std::string& usage);
  void String(const std::string& name, std::string* target, const std::string& def, const std::string& usage);
  void Duration(const std::string& name, flags::Duration* target, flags::Duration def, const std::string& usage);

  enum class Outcome { Ok, Help, Error };
  struct Parsed {
    Outcome outcome = Outcome::Ok;
    std::string message;  // the problem, for Outcome::Error
  };
  // Parses the arguments after the program name. On Help or Error the
  // caller prints Usage() (with the message first) and exits 0 or 2.
  Parsed Parse(const std::vector<std::string>& args);
  // The words left after parsing stopped.
  const std::vector<std::string>& Args() const { return rest_; }
  // The usage summary: one entry per flag, sorted by name.
  std::string Usage() const;

 private:
  enum class Kind { Bool, String, Duration };
  struct Flag {
    std::string name;
    Kind kind;
    void* target;
    std::string usage;
    std::string defText;
  };
  Flag* find(std::string_view name);
  std::string program_;
  std::vector<Flag> flags_;
  std::vector<std::string> rest_;
};

}  // namespace platform::flags
