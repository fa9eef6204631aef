#pragma once
// What every example program shares on its command line and on disk: one
// small parser (--help, options with or without a value, positional
// arguments), the per-user default folders, and the claim on an output
// folder, which keeps an example from deleting what it did not write.
//
// The parser prints the usage on the standard output for --help (status 0)
// and, with the reason, on the standard error for an unknown option, an
// option without its value or a wrong number of arguments (status 2). "-" is
// an argument, and "--" ends the options.
//
// An output folder is the example's when the example made it, or when it was
// empty when the example first took it: the example then leaves a mark file
// in it (kMarkName), and from then on that folder is the example's to write
// into and to clear of what it writes. A folder that holds anything but no
// mark is refused with a clear message, untouched.
//
// Ownership: plain functions; the options point at the caller's variables.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vexa_example {

struct CommandOption {
  const char* name;     // without the leading "--"
  std::string* value;   // the option's value, or null for a flag
  bool* given = nullptr;  // set when the option is there
};

struct CommandLine {
  const char* synopsis;  // after the program's name, e.g. "[FIXTURES_DIR|- [OUT_DIR]]"
  const char* details;   // what the arguments mean, one or more lines; may be empty
  std::vector<CommandOption> options;
  std::size_t least = 0;  // positional arguments at least
  std::size_t most = 0;   // and at most
};

inline void PrintUsage(std::FILE* to, const char* program, const CommandLine& line) {
  std::fprintf(to, "usage: %s [--help] %s\n", program, line.synopsis);
  if (line.details && *line.details) std::fprintf(to, "%s", line.details);
}

// The status the program ends with (0 after --help, 2 after a refused
// command line), or none when it goes on with `positional` filled.
inline std::optional<int> ParseCommandLine(int argc, char** argv, const CommandLine& line,
                                           std::vector<std::string>& positional) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "example";
  auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    PrintUsage(stderr, program, line);
    return std::optional<int>(2);
  };
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!options_end && a == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && (a == "--help" || a == "-h")) {
      PrintUsage(stdout, program, line);
      return 0;
    }
    if (!options_end && a.size() > 1 && a[0] == '-') {
      const CommandOption* found = nullptr;
      std::string name = a.rfind("--", 0) == 0 ? a.substr(2) : std::string();
      std::optional<std::string> inline_value;
      if (const auto eq = name.find('='); eq != std::string::npos) {
        inline_value = name.substr(eq + 1);
        name.resize(eq);
      }
      for (const CommandOption& o : line.options)
        if (!name.empty() && name == o.name) found = &o;
      if (!found) return refuse("unknown option " + a);
      if (found->value) {
        if (inline_value) {
          *found->value = *inline_value;
        } else if (i + 1 < argc) {
          *found->value = argv[++i];
        } else {
          return refuse("--" + name + " needs a value");
        }
      } else if (inline_value) {
        return refuse("--" + name + " takes no value");
      }
      if (found->given) *found->given = true;
      continue;
    }
    positional.push_back(a);
  }
  if (positional.size() < line.least) return refuse("missing argument");
  if (positional.size() > line.most) return refuse("too many arguments");
  return std::nullopt;
}

// The user's cache folder: $XDG_CACHE_HOME, else ~/.cache, else a folder
// of this user's own under the temporary folder, which every user shares:
// "vexa-cache-<uid>" when it is a real folder of this user's that no one
// else may write in (made 0700 when missing), else a fresh one beside it,
// so no other user can have put files or a link where the example writes.
inline std::filesystem::path UserCacheFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::filesystem::path(home) / ".cache";
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  const std::string stem = "vexa-cache-" + std::to_string(getuid());
  const std::filesystem::path own = (ec ? std::filesystem::path("/tmp") : temp) / stem;
  if (::mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    if (::lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
      return own;
  }
  std::string fresh = own.string() + "-XXXXXX";
  if (::mkdtemp(fresh.data()) == nullptr) return own / "unusable";  // refused when claimed
  return fresh;
}

// Where an example works and writes by default: a folder of its own in the
// user's cache, e.g. ~/.cache/vexa/examples/vexa_map_example.
inline std::filesystem::path DefaultExampleFolder(const std::string& program) {
  return UserCacheFolder() / "vexa" / "examples" / program;
}

inline constexpr const char* kMarkName = ".vexa-example-folder";

// Takes `folder` for the example: makes it, or takes one that is empty or
// already marked as an example's. Answers the reason when it refuses.
inline std::optional<std::string> ClaimOutputFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(folder, ec);
  if (fs::exists(st)) {
    if (!fs::is_directory(st)) return folder.string() + " is not a folder";
    if (fs::is_regular_file(fs::symlink_status(folder / kMarkName, ec))) return std::nullopt;
    const bool empty = fs::is_empty(folder, ec);
    if (ec) return folder.string() + ": " + ec.message();
    if (!empty)
      return folder.string() +
             " already holds files this example did not write; name a new or empty folder (nothing was changed)";
  } else {
    fs::create_directories(folder, ec);
    if (ec) return "cannot make " + folder.string() + ": " + ec.message();
  }
  std::ofstream mark(folder / kMarkName);
  mark << "Written by a Vexa example program: this folder is the example's, and it may clear what it writes here.\n";
  if (!mark) return "cannot write into " + folder.string();
  return std::nullopt;
}

// ClaimOutputFolder for a program's main: prints the refusal and answers
// the status to end with.
inline std::optional<int> ClaimOrRefuse(const char* program, const std::filesystem::path& folder) {
  if (const std::optional<std::string> why = ClaimOutputFolder(folder)) {
    std::fprintf(stderr, "%s: %s\n", program, why->c_str());
    return 2;
  }
  return std::nullopt;
}

// Removes `inside`, a subfolder or file the example itself writes inside a
// folder it claimed; never follows a link out of it.
inline void RemoveOwnOutput(const std::filesystem::path& inside) {
  std::error_code ec;
  std::filesystem::remove_all(inside, ec);
}

}  // namespace vexa_example
