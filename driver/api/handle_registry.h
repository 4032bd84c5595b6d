// The per-process registry of environments, the root of ownership of every
// record. Lookups consider only environments created by the calling process
// (a forked child does not honour its parent's handles) and never dereference
// the handle they are given.
#pragma once

#include <sql.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/api/error_slot.h"

namespace qx::driver {

class CODBCEnvironment;
class CODBCConnection;
class CODBCStatement;
class CDriverInfoStore;

class CHandleRegistry {
 public:
  CHandleRegistry();
  ~CHandleRegistry();
  CHandleRegistry(const CHandleRegistry&) = delete;
  CHandleRegistry& operator=(const CHandleRegistry&) = delete;

  bool IsValidEnvironment(const void* henv) const;
  bool IsValidConnection(const void* hdbc) const;
  bool IsValidStatement(const void* hstmt) const;
  CODBCEnvironment* FindEnvironment(const void* henv) const;  // for this process
  CODBCEnvironment* FindConnectionEnvironment(const void* hdbc) const;
  CODBCConnection* FindStatementConnection(const void* hstmt) const;
  CODBCEnvironment* FindProcessEnvironment() const;
  bool empty() const { return environments_.empty(); }

  void SetInfoStore(std::unique_ptr<CDriverInfoStore> store);
  CDriverInfoStore* GetInfoStore() const { return info_store_.get(); }

  void AddKeyword(const std::string& text, std::uint16_t token);
  std::int16_t LookupKeyword(const std::string& text) const;

  // Bodies of SQLAllocEnv and SQLFreeEnv.
  void AllocEnv(SQLHENV* phenv);
  void FreeEnv(SQLHENV henv);

  // The body of SQLError: chooses the record, hands its diagnostic out once
  // and answers the return code. Runs without the API lock.
  static SQLRETURN GetError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                            CODBCError::Diagnostic& out);

 private:
  struct Entry {
    std::unique_ptr<CODBCEnvironment> environment;
    std::uint32_t pid;
  };
  std::vector<Entry> environments_;  // allocation order
  std::unique_ptr<CDriverInfoStore> info_store_;
  std::map<std::string, std::uint16_t> keywords_;
};

}  // namespace qx::driver
