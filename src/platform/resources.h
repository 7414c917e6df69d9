// Embedded resources: the generated images and sounds, looked up by their exact names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace res {

struct Blob {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// Files every embedded resource under its name ("res\\ship.png", ...) in table order.
void RegisterAll();
void Register(const std::string& name, const unsigned char* data, size_t size);
// The resource of exactly that name; an empty blob when there is none.
Blob Find(const std::string& name);
// Names in the order they were registered.
const std::vector<std::string>& Names();
void Clear();

}  // namespace res
