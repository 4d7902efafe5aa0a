// The registry of child bodies.
#include "child_process.h"

#include <map>
#include <stdexcept>

namespace tv::test {

namespace {
std::map<std::string, ChildBody>& bodies() {
    // Made on the first call, so bodies registered while other files' statics are made find a
    // ready map in whatever order those files initialise.
    static std::map<std::string, ChildBody> registry;
    return registry;
}
}  // namespace

bool registerChildBody(const std::string& name, ChildBody body) {
    // A name already taken keeps its first body and gives false.
    return bodies().emplace(name, std::move(body)).second;
}

const ChildBody& detail::childBody(const std::string& name) {
    const auto found = bodies().find(name);
    if (found == bodies().end()) throw std::runtime_error("no child body " + name);
    return found->second;
}

}  // namespace tv::test
