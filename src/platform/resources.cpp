// The registry of embedded resources: generated images and sounds looked up by name.
#include "platform/resources.h"

#include <unordered_map>

namespace res {
namespace {

// Maps names to blobs and lists the keys in first-registration order, both changed together; blobs
// only point at the bytes, which must outlive them.
struct Registry {
    std::unordered_map<std::string, Blob> by_name;
    std::vector<std::string> names;
};

// Built on the first call, so it is ready even during static initialisation.
Registry& Reg() {
    static Registry r;
    return r;
}

}  // namespace

void Register(const std::string& name, const unsigned char* data, size_t size) {
    Registry& r = Reg();
    auto [it, added] = r.by_name.insert_or_assign(name, Blob{data, size});
    (void)it;
    // Registering "a" twice replaces its blob but keeps one entry, in its old place.
    if (added) r.names.push_back(name);
}

Blob Find(const std::string& name) {
    const Registry& r = Reg();
    auto it = r.by_name.find(name);
    return it == r.by_name.end() ? Blob{} : it->second;
}

const std::vector<std::string>& Names() { return Reg().names; }

void Clear() {
    Reg().by_name.clear();
    Reg().names.clear();
}

}  // namespace res
