// The SQLGetInfo value store: one field per information type, of that type's
// kind (text, 16-bit or 32-bit), filled once when the library initialises and
// read by SQLGetInfo and by the driver's transaction bodies (without a
// connection, numeric types only).
#pragma once

#include <sql.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace qx::driver {

class CODBCConnection;

enum class InfoKind : std::uint8_t { kText, kInt16, kInt32 };

// One value set at initialisation.
struct InfoValue {
  SQLUSMALLINT type;
  InfoKind kind;
  std::uint32_t number;
  const char* text;
};

// The values the driver reports, by information type.
std::span<const InfoValue> DriverInfoValues();

class CDriverInfoStore {
 public:
  CDriverInfoStore();

  // Each writes the one field of that type, when the type has a field of the
  // setter's kind; any other type is ignored.
  void SetInfo16(SQLUSMALLINT type, std::uint16_t value);
  void SetInfo32(SQLUSMALLINT type, std::uint32_t value);
  void SetInfoString(SQLUSMALLINT type, std::string text);

  // A numeric value without a connection; 0 for a type that holds none.
  std::uint32_t GetNumber(SQLUSMALLINT type) const;

  // The SQLGetInfo body. `connection` may be null (driver-internal callers):
  // then nothing is posted and nothing fails.
  void GetInfo(CODBCConnection* connection, SQLUSMALLINT type, SQLPOINTER value,
               SQLSMALLINT value_max, SQLSMALLINT* value_length) const;

  static void PutString(CODBCConnection* connection, const std::string& text, SQLPOINTER value,
                        SQLSMALLINT value_max, SQLSMALLINT* value_length);
  static void PutInt16(CODBCConnection* connection, std::uint16_t number, SQLPOINTER value,
                       SQLSMALLINT value_max, SQLSMALLINT* value_length);
  static void PutInt32(CODBCConnection* connection, std::uint32_t number, SQLPOINTER value,
                       SQLSMALLINT value_max, SQLSMALLINT* value_length);

 private:
  struct Field {
    InfoKind kind;
    std::uint32_t number = 0;
    std::string text;
  };
  // The field a type addresses (the driver's own 65000 and 65001 share the
  // fields of SQL_CORRELATION_NAME and SQL_NON_NULLABLE_COLUMNS); null when
  // the type has none.
  const Field* FieldOf(SQLUSMALLINT type) const;
  Field* FieldOf(SQLUSMALLINT type);

  std::map<SQLUSMALLINT, Field> fields_;
};

}  // namespace qx::driver
