// The keys a data source's write touches, by the rules of the data source's
// settings: a dialog's save writes or removes every key, an attribute string
// only what it gives; Remote SQL and the APPC keys exclude each other, a
// read-only data source has no commit level, and the translation's keys go
// with its name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/data_source_writer.h"

namespace qx::setup {
namespace {

// The attribute list of `items` (each "keyword=value") as ConfigDSN gets it.
SetupRecord Record(std::initializer_list<const char*> items) {
  // Each item ends with its own null and one more null ends the list, so {"DSN=Sales"} becomes
  // "DSN=Sales\0\0", the double-null form of an ODBC attribute list.
  std::string list;
  for (const char* item : items) {
    list += item;
    list += '\0';
  }
  list += '\0';
  SetupRecord record;
  // std::string keeps the embedded nulls, and list lives until the return, so the pointer stays
  // good for the whole parse.
  ParseAttributes(list.c_str(), record);
  return record;
}

// "Key=value" for a write, "-Key" for a removal.
std::vector<std::string> Steps(const SetupRecord& record, bool saved) {
  // A removal prints only the key, while a write pairs the key with the record's value for the
  // step's slot. A slot's name and its key can therefore differ, as the TranslateName slot written
  // as TranslationName shows below.
  std::vector<std::string> out;
  for (const KeyStep& step : KeySteps(record, saved)) {
    out.push_back(step.remove ? std::string("-") + step.key
                              : std::string(step.key) + "=" + record.value(step.slot));
  }
  return out;
}

// Every slot the dialog stores, each with a value of its own; the three that
// choose keys are given by each case.
SetupRecord Saved(const char* query_type, const char* read_only, const char* router,
                  const char* translation) {
  // The std::string temporaries built for the chosen values live to the end of this full
  // expression, which includes Record's parse, so their c_str pointers stay valid while read. DSN
  // and DebugFlag are given here, yet the cases below show that neither becomes a step.
  return Record({"DSN=Sales", "Description=desc", "Server=srv", "Database=db",
                 (std::string("SelectQueryType=") + query_type).c_str(), "RemoteSqlBufferLen=4096",
                 "SelectForUpdate=Y", (std::string("ReadOnly=") + read_only).c_str(),
                 "CommitLevel=2", "RDBName=rdb", (std::string("APPCRouter=") + router).c_str(),
                 "LUAlias=lu", "CodePage=273", "SDK=1", "DebugFlag=9",
                 (std::string("TranslateName=") + translation).c_str(), "TranslateDLL=/x/tr.so",
                 "TranslateOption=7"});
}

// One expectation: what names the case when it fails, saved chooses a dialog's save over a given
// attribute string, and steps lists the expected steps in the order KeySteps yields them.
struct StepCase {
  const char* what;
  SetupRecord record;
  bool saved;
  std::vector<std::string> steps;
};

TEST(DataSourceKeys, EachKeyIsWrittenOrRemovedByItsRule) {
  // Every saved case starts with these three writes, and with() puts them ahead of each case's own
  // steps, in that order.
  const std::vector<std::string> common = {"Description=desc", "Server=srv", "Database=db"};
  auto with = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = common;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // Worked case: saving "3 - Remote SQL" with "1 - Read Only" and an empty translation name writes
  // the buffer length and SelectForUpdate. It removes CommitLevel, the four APPC keys and all
  // three translation keys, and it neither writes nor removes SDK. In the given cases a
  // CommitLevel is never written, with or without ReadOnly.
  const StepCase cases[] = {
      {"saved: DRDA through the router with an LU alias, read/write, translated",
       Saved("1 - DRDA", "0 - Read/Write", "0 - MS SNA Server", "Tr"), true,
       with({"SelectQueryType=1 - DRDA", "ReadOnly=0 - Read/Write", "CommitLevel=2",
             "-RemoteSqlBufferLen", "-SelectForUpdate", "RDBName=rdb",
             "APPCRouter=0 - MS SNA Server", "LUAlias=lu", "CodePage=273", "SDK=1",
             "TranslationName=Tr", "TranslationDLL=/x/tr.so", "TranslationOption=7"})},
      {"saved: another router has no LU alias",
       Saved("2 - Transfer", "0 - Read/Write", "2 - Client Access", "Tr"), true,
       with({"SelectQueryType=2 - Transfer", "ReadOnly=0 - Read/Write", "CommitLevel=2",
             "-RemoteSqlBufferLen", "-SelectForUpdate", "RDBName=rdb",
             "APPCRouter=2 - Client Access", "-LUAlias", "CodePage=273", "SDK=1",
             "TranslationName=Tr", "TranslationDLL=/x/tr.so", "TranslationOption=7"})},
      {"saved: Remote SQL, read-only, untranslated; the SDK key stays",
       Saved("3 - Remote SQL", "1 - Read Only", "0 - MS SNA Server", ""), true,
       with({"SelectQueryType=3 - Remote SQL", "ReadOnly=1 - Read Only", "-CommitLevel",
             "RemoteSqlBufferLen=4096", "SelectForUpdate=Y", "-RDBName", "-APPCRouter", "-LUAlias",
             "-CodePage", "-TranslationName", "-TranslationDLL", "-TranslationOption"})},
      {"given: nothing but the name", Record({"DSN=Sales"}), false, {}},
      {"given: a commit level without the read-only choice",
       Record({"DSN=S", "CommitLevel=2"}),
       false,
       {}},
      {"given: read-only with a commit level",
       Record({"DSN=S", "ReadOnly=1 - Read Only", "CommitLevel=2"}),
       false,
       {"ReadOnly=1 - Read Only"}},
      {"given: read/write without a commit level",
       Record({"DSN=S", "ReadOnly=0"}),
       false,
       {"ReadOnly=0"}},
      {"given: Remote SQL with an APPC key",
       Record({"DSN=S", "SelectQueryType=3", "RDBName=R", "RemoteSqlBufferLen=2048"}),
       false,
       {"SelectQueryType=3", "RemoteSqlBufferLen=2048"}},
      {"given: an APPC key without the query type", Record({"DSN=S", "RDBName=R"}), false, {}},
      {"given: router keys without the router",
       Record({"DSN=S", "SelectQueryType=0", "LUAlias=L", "CodePage=273", "SDK=1"}),
       false,
       {"SelectQueryType=0"}},
      {"given: the router with its keys",
       Record(
           {"DSN=S", "SelectQueryType=0", "APPCRouter=0 - MS SNA Server", "LUAlias=LU1", "SDK=0"}),
       false,
       {"SelectQueryType=0", "APPCRouter=0 - MS SNA Server", "LUAlias=LU1", "SDK=0"}},
      {"given: another router keeps a given LU alias out",
       Record({"DSN=S", "SelectQueryType=0", "APPCRouter=1", "LUAlias=LU1"}),
       false,
       {"SelectQueryType=0", "APPCRouter=1"}},
      {"given: a translation name brings its library and option, given or not",
       Record({"DSN=S", "TranslateName=Tr", "TranslateOption=3"}),
       false,
       {"TranslationName=Tr", "TranslationDLL=", "TranslationOption=3"}},
      {"given: an empty translation name removes all three",
       Record({"DSN=S", "TranslateName="}),
       false,
       {"-TranslationName", "-TranslationDLL", "-TranslationOption"}},
      {"given: a debug flag is never written", Record({"DSN=S", "DebugFlag=1"}), false, {}},
  };
  for (const StepCase& c : cases) {
    // The whole vector is compared, so a missing, extra or reordered step fails, and what names
    // the failing case.
    EXPECT_EQ(Steps(c.record, c.saved), c.steps) << c.what;
  }
}

}  // namespace
}  // namespace qx::setup
