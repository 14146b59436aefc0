#pragma once
// Adds the registration functions of the networking library's classes to the
// type registry's list (once), after those of the libraries below it.

namespace engine {

void addNetClassRegistrations();

}  // namespace engine
