// Salted password hashes for user profiles: the clear password is never stored.
#include "hostsim/password_hash.h"

#include <crypt.h>
#include <sys/random.h>

#include <cstring>
#include <memory>

namespace qx::hostsim {
namespace {

constexpr char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string CryptWith(const std::string& password, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  // crypt_r needs its work area zeroed before its first use.
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_r(password.c_str(), setting.c_str(), data.get());
  // A result beginning with '*' is treated as a failure and gives "".
  std::string result = (out != nullptr && out[0] != '*') ? out : "";
  // The work area holds traces of the password.
  explicit_bzero(data.get(), sizeof(crypt_data));
  return result;
}

}  // namespace

std::string HashPassword(const std::string& password) {
  unsigned char random[16];
  if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) return "";
  std::string setting = "$6$";
  // 256 is a multiple of 64, so b % 64 picks each salt character equally often; 16 of them follow
  // "$6$".
  for (unsigned char b : random) setting += kSaltAlphabet[b % 64];
  return CryptWith(password, setting);
}

bool VerifyPassword(const std::string& password, const std::string& hash) {
  if (hash.empty()) return false;
  // The stored hash serves as the setting, so its own salt is reused.
  std::string computed = CryptWith(password, hash);
  if (computed.size() != hash.size()) return false;
  unsigned char diff = 0;
  // Every byte is compared with no early exit, so the time taken does not depend on where the
  // first difference lies.
  for (size_t i = 0; i < hash.size(); ++i)
    diff |= static_cast<unsigned char>(computed[i] ^ hash[i]);
  return diff == 0;
}

}  // namespace qx::hostsim
