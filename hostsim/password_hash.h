// Salted password hashes for user profiles: the clear password is never
// stored. Uses the system's crypt(3) with SHA-512 and a random salt.
#pragma once

#include <string>

namespace qx::hostsim {

// "" when no hash could be made (no randomness, crypt failure).
std::string HashPassword(const std::string& password);
bool VerifyPassword(const std::string& password, const std::string& hash);

}  // namespace qx::hostsim
