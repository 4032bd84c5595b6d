// The DRDA application server of one conversation: it takes a turn's request
// chain, runs each command in order and returns the reply chain.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/ddm_stream.h"
#include "hostsim/host_forms.h"
#include "hostsim/host_store.h"
#include "hostsim/read_only_guard.h"
#include "hostsim/reply_objects.h"

namespace qx::hostsim {

struct ServerIdentity {
  std::string rdb_name = "HOSTSIM";
  std::string product_id = "QSQ03070";
  uint16_t ccsid = 37;
};

class DrdaSession {
 public:
  DrdaSession(HostStore& store, const ServerIdentity& identity, std::string user);
  ~DrdaSession();
  DrdaSession(const DrdaSession&) = delete;
  DrdaSession& operator=(const DrdaSession&) = delete;

  bool Open(std::string& error);
  // Client SQL stops its work when the partner on `fd` abandons the request
  // it waits for (ClientSql::StopWhenPartnerActs).
  void WatchConversation(int fd);
  // The reply to one turn; `end` is set when the conversation must end
  // (a request the host cannot even frame).
  std::vector<uint8_t> HandleTurn(const std::vector<uint8_t>& request, bool& end);

 private:
  struct Command {
    uint16_t code_point = 0;
    uint16_t correlator = 0;
    DdmReader parameters;
    std::vector<const Dss*> objects;  // the object DSSs that belong to it
  };
  struct PackageName {
    std::string rdb, collection, package;
    std::vector<uint8_t> token;
    int section = 0;
  };
  struct OpenQuery {
    std::vector<uint8_t> pending;  // bytes of rows not yet sent
    size_t pending_row_start = 0;  // where in `pending` the last whole row starts
    bool done = false;             // SQLite has no more rows
    // The error that stopped the rows the open sent: the next continuation
    // ends the query with it.
    HostSqlError held_error;
  };
  struct Section {
    std::unique_ptr<PreparedQuery> prepared;
    std::string text;  // as prepared, for the request log
    std::unique_ptr<OpenQuery> query;
  };

  void Dispatch(const Command& command, ReplyChain& replies);
  void Excsat(const Command& c, ReplyChain& replies);
  void Accrdb(const Command& c, ReplyChain& replies);
  void Prpsqlstt(const Command& c, ReplyChain& replies);
  void Opnqry(const Command& c, ReplyChain& replies);
  void Cntqry(const Command& c, ReplyChain& replies);
  void Clsqry(const Command& c, ReplyChain& replies);
  // The section of the command's package whose query is open; nullptr once
  // the refusal has been replied.
  Section* SectionWithOpenQuery(const Command& c, ReplyChain& replies);
  void Excsqlstt(const Command& c, ReplyChain& replies);
  void Excsqlimm(const Command& c, ReplyChain& replies);
  void Bgnbnd(const Command& c, ReplyChain& replies);
  void Bndsqlstt(const Command& c, ReplyChain& replies);
  void Endbnd(const Command& c, ReplyChain& replies);
  void EndUnitOfWork(const Command& c, ReplyChain& replies, bool commit);

  // Reply helpers.
  void ReplySqlcard(const Command& c, ReplyChain& replies, const HostSqlError* error,
                    int rowCount = 0);
  void ReplyMessage(const Command& c, ReplyChain& replies, uint16_t codePoint, uint16_t severity,
                    bool withRdbName, uint16_t codePointParameter = 0);
  SqlcaContext Context() const;

  // Request parsing.
  bool ReadPackageName(DdmReader body, bool withSection, PackageName& out) const;
  bool FindParameter(const Command& c, uint16_t codePoint, DdmReader& out) const;
  // The SQLSTT's text, decoded; `bytes` (when given) gets its length as sent.
  bool StatementText(const Command& c, std::string& out, size_t* bytes = nullptr) const;
  // Checks the package of a section request: -805 when missing, -551 when
  // the user may not run it.
  bool CheckPackage(const Command& c, PackageName& name, HostSqlError& error);
  // Answers a bind that failed at BGNBND and keeps the cause for the rest of its chain.
  void FailBind(const Command& c, ReplyChain& replies, const HostSqlError& error);
  // Binds the SQLDTA of an open to the prepared statement's markers; each
  // value as bound is appended to `shown` (when given), led by a tab.
  bool BindParameters(const Command& c, PreparedQuery& prepared, HostSqlError& error,
                      std::string* shown = nullptr);
  // Fills one query block of at most `room` bytes of row data.
  std::vector<uint8_t> NextBlock(Section& section, size_t room, HostSqlError& error);
  // The query block, and the end of the query when it has ended (with the
  // SQLCA of `error` when one ended it); true when the query ended.
  bool QueryReplyTail(const Command& c, ReplyChain& replies, Section& section,
                      std::vector<uint8_t> block, const HostSqlError& error);

  HostStore& store_;
  ServerIdentity identity_;
  std::string user_;
  std::shared_ptr<const EbcdicCodec> codec_;
  std::unique_ptr<ClientSql> sql_;
  bool accessed_ = false;
  std::map<int, Section> sections_;
  // A bind in progress.
  bool binding_ = false;
  PackageName bind_name_;
  int bind_sections_ = 0;
  // Why the bind of the chain being served failed at its start: its later
  // statements and its end fail with that cause, not with a missing package.
  std::optional<HostSqlError> bind_failure_;
};

// The largest section number a client may use on one conversation.
inline constexpr int kMaxSection = 1024;

}  // namespace qx::hostsim
