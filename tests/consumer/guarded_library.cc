// A shared library that does each thing ours must not: a global object with
// a constructor and a destructor (run when the library is loaded and
// unloaded), and a function-local static initialised on first use (a guard,
// and a destructor registered at exit). consumer.load_unload_finds_each
// runs check_load_unload.cmake on it and expects every one of them named.

#include <string>

namespace {

struct RunsAtLoad {
  RunsAtLoad() : text(std::to_string(sizeof(*this))) {}
  std::string text;
};

RunsAtLoad runs_at_load;

}  // namespace

const std::string& TervaneGuardedName(int seed) {
  static const std::string name = std::to_string(seed) + runs_at_load.text;
  return name;
}
