// ConfigDSN against unixODBC's real installer library in a hermetic set-up:
// the key sets that adding, changing and removing leave in the user odbc.ini,
// with and without the dialog, and the dialog's refusals.
#include "setup/config_dsn.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/setup_dialog.h"
#include "setup/setup_record.h"
#include "tests/platform/process_locale.h"
#include "tests/setup/setup_fixture.h"

namespace qx::setup::testing {
namespace {

// The driver name passed to every ConfigDsn call; the sample files' Driver lines spell it the same
// way, so the expectations treat a section holding it as one of this driver's.
constexpr char kDriver[] = "VL/ODBC R/O";
// Given as the window argument only when a case asks for the dialog; otherwise ConfigDsn receives
// nullptr.
const void* const kWindow = reinterpret_cast<const void*>(0x10);

// Builds the double-NUL-terminated attribute string that ConfigDsn reads: each item followed by a
// NUL, then one more NUL. For {"DSN=Sales", "Server=SYS1"} the result is
// "DSN=Sales\0Server=SYS1\0\0", 23 bytes.
std::string AttributeList(const std::vector<std::string>& items) {
  std::string list;
  for (const std::string& item : items) {
    list += item;
    list += '\0';
  }
  // The closing NUL ends the list; an empty vector leaves only this byte, though the tests pass
  // nullptr instead of that.
  list += '\0';
  return list;
}

// A section as the dialog saves it (a full write) over `kept` keys.
IniSection DialogSaved(IniSection kept, IniSection values) {
  // The full set of keys a dialog save writes, with the values they hold when nothing else is
  // given; every dialog case's expectation is built from this, so a change to the dialog's
  // defaults must be made here too.
  IniSection section{{"Driver", kDriver},
                     {"Description", ""},
                     {"Database", ""},
                     {"Server", ""},
                     {"SelectQueryType", "0 - Automatic"},
                     {"ReadOnly", "1 - Read Only"},
                     {"RDBName", ""},
                     {"APPCRouter", "1 - VL/Router"},
                     {"CodePage", ""},
                     {"SDK", "0 - No SDK"}};
  // Keys kept from the old section or carried by the attributes override the defaults, and then
  // the dialog's values override both: kept {SDK: x} with values {SDK: y} ends with SDK y.
  for (auto& [k, v] : kept) section[k] = v;
  for (auto& [k, v] : values) section[k] = v;
  // Both arguments are taken by value, so the caller's sections are not changed.
  return section;
}

// One ConfigDsn call and the user odbc.ini it must leave behind.
struct KeySetCase {
  const char* name;
  // Written as is before the call, so a malformed layout reaches the installer library unchanged.
  std::string before;  // the user odbc.ini
  // One of kAddDataSource, kConfigDataSource or kRemoveDataSource.
  unsigned request;
  // Selects whether kWindow or nullptr is passed as the window.
  bool window;
  // Joined by AttributeList; an empty vector passes nullptr in place of the whole list.
  std::vector<std::string> attributes;
  // Loaded by the fixture's Script; empty where the dialog gets no steps.
  std::string script;  // the person's steps in the dialog
  // ConfigDsn's expected return value.
  bool result;
  // Compared whole, so a case whose call is refused repeats the file it started with.
  IniFile after;  // every section of the user odbc.ini afterwards
};

// The driver's own keys and others the setup never writes.
constexpr char kSalesWithDriverKeys[] =
    "[Sales]\nDriver=VL/ODBC R/O\nDescription=Old\nServer=S1\nRDBName=R1\nCodePage=037\n"
    "TPN=QZDASOINIT\nOptSelectFlag=1\nLastUser=BOB\n";
// The driver-owned keys of kSalesWithDriverKeys, which a dialog save must carry over unchanged.
const IniSection kDriverKeys{{"TPN", "QZDASOINIT"}, {"OptSelectFlag", "1"}, {"LastUser", "BOB"}};
// kSalesWithDriverKeys as UserSections reads it, for the cases whose refusal must leave that file
// untouched.
const IniFile kSalesWithDriverKeysFile{{"Sales",
                                        {{"Driver", kDriver},
                                         {"Description", "Old"},
                                         {"Server", "S1"},
                                         {"RDBName", "R1"},
                                         {"CodePage", "037"},
                                         {"TPN", "QZDASOINIT"},
                                         {"OptSelectFlag", "1"},
                                         {"LastUser", "BOB"}}}};

// Holds every key that depends on another (LUAlias, CommitLevel, the remote SQL and translation
// keys) beside two driver keys. Emptying the translator name must drop only the three Translation
// keys, and a dialog save keeps only TPN and LastUser of the rest.
constexpr char kSalesWithEverything[] =
    "[Sales]\nDriver=VL/ODBC R/O\nServer=S1\nLUAlias=LU1\nCommitLevel=2 - Repeatable\n"
    "RemoteSqlBufferLen=4096\nSelectForUpdate=Y\nTranslationName=Tr\nTranslationDLL=/x/libtr.so\n"
    "TranslationOption=7\nTPN=QZDASOINIT\nLastUser=BOB\n";

// A data source of another driver, under the name the cases use.
constexpr char kPgSales[] = "[Sales]\nDriver=PostgreSQL\nServername=pghost\nUsername=bob\n";
// kPgSales as parsed; the refusals of another driver's name expect exactly this afterwards.
const IniFile kPgSalesFile{
    {"Sales", {{"Driver", "PostgreSQL"}, {"Servername", "pghost"}, {"Username", "bob"}}}};
// unixODBC answers the empty section name with the file's first section.
constexpr char kPgFirst[] =
    "[PgSales]\nDriver=PostgreSQL\nDescription=Pg description\nServername=pghost\nDatabase=pgdb\n"
    "[Stock]\nDriver=VL/ODBC R/O\nServer=S1\nRDBName=R1\nCodePage=037\nTPN=QZDASOINIT\n";
// The first section of kPgFirst, which every case using that file expects unchanged, including
// those that open it by name or try its name in another case.
const IniSection kPgFirstSection{{"Driver", "PostgreSQL"},
                                 {"Description", "Pg description"},
                                 {"Servername", "pghost"},
                                 {"Database", "pgdb"}};
// The second section of kPgFirst; it stays as read except in the cases that save over it under a
// case-variant name or rename it.
const IniSection kStockSection{{"Driver", kDriver},
                               {"Server", "S1"},
                               {"RDBName", "R1"},
                               {"CodePage", "037"},
                               {"TPN", "QZDASOINIT"}};
// Two data sources of this driver.
constexpr char kTwoOfOurs[] =
    "[Sales]\nDriver=VL/ODBC R/O\nServer=S9\nRDBName=R9\nCodePage=500\nLastUser=BOB\n"
    "[Stock]\nDriver=VL/ODBC R/O\nServer=S1\nTPN=QZDASOINIT\n";
// kTwoOfOurs as parsed, the file that remains when the person answers no to replacing Stock.
const IniFile kTwoOfOursFile{
    {"Sales",
     {{"Driver", kDriver},
      {"Server", "S9"},
      {"RDBName", "R9"},
      {"CodePage", "500"},
      {"LastUser", "BOB"}}},
    {"Stock", {{"Driver", kDriver}, {"Server", "S1"}, {"TPN", "QZDASOINIT"}}}};
// Two field entries and a click shared by several dialog cases; the saves they lead to expect
// RDBName RDB9 and CodePage 273. Cases put the name step before them and a message-box answer
// after them.
constexpr char kSaveNewSteps[] = "set 919 \"RDB9\"\nset 929 \"273\"\nclick 1\n";
// Twenty-five characters: kept whole when the dialog is confirmed without an edit, and cut to its
// first 18 when typed into the box.
const std::string kLongRdbName = "A_STORED_RDB_NAME_OF_25_C";

// Each case runs once through LeaveTheSectionsAsExpected under its own name. Adds and changes
// without a window write only the given keys whose conditions hold: AppcKeysNeedSelectQueryType
// passes six keys but expects only Driver, because no SelectQueryType came with them. Cases with a
// window follow their script, and a save writes the whole DialogSaved section. Every refused call
// expects the file exactly as it was before.
const KeySetCase kKeySetCases[] = {
    {"AddWithoutWindowWritesOnlyTheGivenKeys",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "Server=SYS1"},
     "",
     true,
     {{"Sales", {{"Driver", kDriver}, {"Server", "SYS1"}}}}},
    {"ItemWithoutEqualsEndsTheList",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "Garbage", "Server=SYS1"},
     "",
     true,
     {{"Sales", {{"Driver", kDriver}}}}},
    {"KeywordsMatchWithoutRegardToCaseAndTheLastOneWins",
     "",
     kAddDataSource,
     false,
     {"dsn=Sales", "DESC=first", "description=second", "NoSuchKeyword=x", "DebugFlag=1"},
     "",
     true,
     {{"Sales", {{"Driver", kDriver}, {"Description", "second"}}}}},
    {"ValueLongerThan255CharactersIsCut",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "Description=" + std::string(300, 'd')},
     "",
     true,
     {{"Sales", {{"Driver", kDriver}, {"Description", std::string(255, 'd')}}}}},
    {"AppcKeysNeedSelectQueryType",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "RDBName=R", "APPCRouter=1 - VL/Router", "LUAlias=L", "CodePage=273",
      "SDK=1 - SDK Active"},
     "",
     true,
     {{"Sales", {{"Driver", kDriver}}}}},
    {"SdkLuAliasAndCodePageNeedAppcRouter",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "SelectQueryType=0 - Automatic", "RDBName=R", "LUAlias=L", "CodePage=273",
      "SDK=1 - SDK Active"},
     "",
     true,
     {{"Sales", {{"Driver", kDriver}, {"SelectQueryType", "0 - Automatic"}, {"RDBName", "R"}}}}},
    {"SnaServerRouterTakesItsLuAlias",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "SelectQueryType=0 - Automatic", "APPCRouter=0 - MS SNA Server", "LUAlias=LU1",
      "CodePage=037", "SDK=0 - No SDK"},
     "",
     true,
     {{"Sales",
       {{"Driver", kDriver},
        {"SelectQueryType", "0 - Automatic"},
        {"APPCRouter", "0 - MS SNA Server"},
        {"LUAlias", "LU1"},
        {"CodePage", "037"},
        {"SDK", "0 - No SDK"}}}}},
    {"OtherRoutersLeaveLuAliasUnwritten",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "SelectQueryType=0 - Automatic", "APPCRouter=2 - Client Access", "LUAlias=LU1"},
     "",
     true,
     {{"Sales",
       {{"Driver", kDriver},
        {"SelectQueryType", "0 - Automatic"},
        {"APPCRouter", "2 - Client Access"}}}}},
    {"RemoteSqlTakesItsBufferKeysAndNoAppcKeys",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "SelectQueryType=3 - Remote SQL", "RemoteSqlBufferLen=2048", "SelectForUpdate=Y",
      "RDBName=R", "APPCRouter=1 - VL/Router"},
     "",
     true,
     {{"Sales",
       {{"Driver", kDriver},
        {"SelectQueryType", "3 - Remote SQL"},
        {"RemoteSqlBufferLen", "2048"},
        {"SelectForUpdate", "Y"}}}}},
    {"ReadOnlyLeavesCommitLevelUnwritten",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "ReadOnly=1 - Read Only", "CommitLevel=2"},
     "",
     true,
     {{"Sales", {{"Driver", kDriver}, {"ReadOnly", "1 - Read Only"}}}}},
    {"ReadWriteTakesItsCommitLevel",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "ReadOnly=0 - Read/Write", "CommitLevel=2"},
     "",
     true,
     {{"Sales", {{"Driver", kDriver}, {"ReadOnly", "0 - Read/Write"}, {"CommitLevel", "2"}}}}},
    {"CommitLevelAloneIsNotWritten",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "CommitLevel=2"},
     "",
     true,
     {{"Sales", {{"Driver", kDriver}}}}},
    {"TranslatorKeysAreWrittenTogether",
     "",
     kAddDataSource,
     false,
     {"DSN=Sales", "TranslateName=Tr", "TranslateDLL=/x/libtr.so", "TranslateOption=7"},
     "",
     true,
     {{"Sales",
       {{"Driver", kDriver},
        {"TranslationName", "Tr"},
        {"TranslationDLL", "/x/libtr.so"},
        {"TranslationOption", "7"}}}}},
    {"EmptyTranslatorNameRemovesTheTranslatorKeysOnly",
     kSalesWithEverything,
     kConfigDataSource,
     false,
     {"DSN=Sales", "TranslateName="},
     "",
     true,
     {{"Sales",
       {{"Driver", kDriver},
        {"Server", "S1"},
        {"LUAlias", "LU1"},
        {"CommitLevel", "2 - Repeatable"},
        {"RemoteSqlBufferLen", "4096"},
        {"SelectForUpdate", "Y"},
        {"TPN", "QZDASOINIT"},
        {"LastUser", "BOB"}}}}},
    // unixODBC's SQLWriteDSNToIni empties an existing section: a change
    // registers nothing and touches only what it was given.
    {"ChangeWithoutWindowKeepsEveryKeyItWasNotGiven",
     kSalesWithDriverKeys,
     kConfigDataSource,
     false,
     {"DSN=Sales", "Database=QGPL"},
     "",
     true,
     {{"Sales",
       {{"Driver", kDriver},
        {"Description", "Old"},
        {"Server", "S1"},
        {"RDBName", "R1"},
        {"CodePage", "037"},
        {"TPN", "QZDASOINIT"},
        {"OptSelectFlag", "1"},
        {"LastUser", "BOB"},
        {"Database", "QGPL"}}}}},
    {"AddOverAnExistingDataSourceKeepsItsKeys",
     kSalesWithDriverKeys,
     kAddDataSource,
     false,
     {"DSN=Sales", "Server=S2"},
     "",
     true,
     {{"Sales",
       {{"Driver", kDriver},
        {"Description", "Old"},
        {"Server", "S2"},
        {"RDBName", "R1"},
        {"CodePage", "037"},
        {"TPN", "QZDASOINIT"},
        {"OptSelectFlag", "1"},
        {"LastUser", "BOB"}}}}},
    // Another driver's data source keeps its name and every key.
    {"AddUnderAnotherDriversNameIsRefused",
     kPgSales,
     kAddDataSource,
     false,
     {"DSN=Sales", "Server=S2"},
     "",
     false,
     kPgSalesFile},
    {"ChangeOfAnotherDriversDataSourceIsRefused",
     kPgSales,
     kConfigDataSource,
     false,
     {"DSN=SALES", "Server=S2"},
     "",
     false,
     kPgSalesFile},
    {"DefaultDataSourceWithoutWindow",
     "",
     kAddDataSource,
     false,
     {"DSN=Default", "Server=S1"},
     "",
     true,
     {{"Default", {{"Driver", kDriver}, {"Server", "S1"}}}}},
    {"RemoveDeletesOnlyThatSection",
     "[Sales]\nDriver=VL/ODBC R/O\n[Other]\nDriver=VL/ODBC R/O\n",
     kRemoveDataSource,
     false,
     {"DSN=Sales"},
     "",
     true,
     {{"Other", {{"Driver", kDriver}}}}},
    {"RemoveWithAWindowShowsNoDialog",
     "[Sales]\nDriver=VL/ODBC R/O\n",
     kRemoveDataSource,
     true,
     {"DSN=Sales"},
     "",
     true,
     {}},

    // Another driver's data source is not removed, not even beside a
    // section of this driver with the same name; a section with no key at
    // all is nobody's and goes.
    {"RemoveRefusesAnotherDriversDataSource",
     "[Pg]\nDriver=PostgreSQL\nServername=pg\n[Sales]\nDriver=VL/ODBC R/O\n",
     kRemoveDataSource,
     false,
     {"DSN=pg"},
     "",
     false,
     {{"Pg", {{"Driver", "PostgreSQL"}, {"Servername", "pg"}}}, {"Sales", {{"Driver", kDriver}}}}},
    {"RemoveRefusesAnySectionOfTheNameThatIsAnothers",
     "[Sales]\nDriver=VL/ODBC R/O\n[Other]\nDriver=VL/ODBC R/O\n[Sales]\nServer=S9\n",
     kRemoveDataSource,
     false,
     {"DSN=Sales"},
     "",
     false,
     {{"Sales", {{"Driver", kDriver}, {"Server", "S9"}}}, {"Other", {{"Driver", kDriver}}}}},
    {"RemoveTakesASectionWithoutKeys",
     "[Sales]\n[Other]\nDriver=VL/ODBC R/O\n",
     kRemoveDataSource,
     false,
     {"DSN=Sales"},
     "",
     true,
     {{"Other", {{"Driver", kDriver}}}}},
    // A file unixODBC reads otherwise (here: an entry before the first
    // section, so that it reads nothing of it) is not edited.
    {"RemoveRefusesAFileUnixOdbcReadsOtherwise",
     "Stray=1\n[Sales]\nDriver=VL/ODBC R/O\n",
     kRemoveDataSource,
     false,
     {"DSN=Sales"},
     "",
     false,
     {{"Sales", {{"Driver", kDriver}}}}},
    {"AddRefusesAFileUnixOdbcReadsOtherwise",
     "  [Other]\nDriver=VL/ODBC R/O\n",
     kAddDataSource,
     false,
     {"DSN=Sales", "Server=S1"},
     "",
     false,
     {{"Other", {{"Driver", kDriver}}}}},

    // Refusals: nothing is written.
    {"AddWithoutNameFails", "", kAddDataSource, false, {"Server=S1"}, "", false, {}},
    {"RemoveWithoutNameFails",
     "[Sales]\nDriver=VL/ODBC R/O\n",
     kRemoveDataSource,
     false,
     {"Server=S1"},
     "",
     false,
     {{"Sales", {{"Driver", kDriver}}}}},
    {"NameWithACharacterTheDialogRefusesIsRefused",
     "",
     kAddDataSource,
     false,
     {"DSN=Sal(es", "Server=S1"},
     "",
     false,
     {}},
    {"NameWithAControlCharacterIsRefused",
     "",
     kAddDataSource,
     false,
     {"DSN=Sal\tes", "Server=S1"},
     "",
     false,
     {}},
    {"NameLongerThan32CharactersIsRefused",
     "",
     kAddDataSource,
     false,
     {"DSN=" + std::string(33, 'n'), "Server=S1"},
     "",
     false,
     {}},
    // A line break would have written a key of the attacker's choosing.
    {"ValueWithALineBreakIsRefused",
     kSalesWithDriverKeys,
     kConfigDataSource,
     false,
     {"DSN=Sales", "Description=x\nTPN=EVIL"},
     "",
     false,
     kSalesWithDriverKeysFile},
    {"ValueWithALineBreakIsRefusedBeforeTheDialog",
     "",
     kAddDataSource,
     true,
     {"DSN=Sales", "Server=S1\r\nTPN=x"},
     "dialog 901\nset 919 \"R\"\nset 929 \"273\"\nclick 1\n",
     false,
     {}},
    {"WriteRefusedByTheInstallerLibraryIsAFailure",
     "",
     kAddDataSource,
     false,
     {"DSN=Sa\\les", "Server=S1"},
     "",
     false,
     {}},

    // A name with a blank at either end: unixODBC would register the trimmed
    // name and put every key into a section of its own.
    {"NameWithALeadingBlankIsRefused",
     "",
     kAddDataSource,
     false,
     {"DSN= Sales", "Server=S1"},
     "",
     false,
     {}},
    {"NameWithATrailingBlankIsRefused",
     kSalesWithDriverKeys,
     kConfigDataSource,
     false,
     {"DSN=Sales ", "Server=S2"},
     "",
     false,
     kSalesWithDriverKeysFile},
    {"NameOfBlanksOnlyIsRefused",
     "",
     kAddDataSource,
     false,
     {"DSN=   ", "Server=S1"},
     "",
     false,
     {}},

    // The dialog: a full write.
    {"DialogSavesTheFullSectionAndKeepsTheDriversKeys",
     kSalesWithEverything,
     kConfigDataSource,
     true,
     {"DSN=Sales"},
     "dialog 901\nset 919 \"RDB1\"\nset 929 \"273\"\nclick 1\n",
     true,
     {{"Sales", DialogSaved({{"TPN", "QZDASOINIT"}, {"LastUser", "BOB"}},
                            {{"Server", "S1"}, {"RDBName", "RDB1"}, {"CodePage", "273"}})}}},
    {"DialogKeepsATranslatorTheAttributesCarried",
     "",
     kAddDataSource,
     true,
     {"DSN=Sales", "TranslateName=Tr", "TranslateDLL=/x/libtr.so", "TranslateOption=7"},
     "dialog 901\nset 919 \"RDB1\"\nset 929 \"273\"\nclick 1\n",
     true,
     {{"Sales", DialogSaved({{"TranslationName", "Tr"},
                             {"TranslationDLL", "/x/libtr.so"},
                             {"TranslationOption", "7"}},
                            {{"RDBName", "RDB1"}, {"CodePage", "273"}})}}},
    {"DialogShowsTheSectionsValuesAndSavesThem",
     kSalesWithDriverKeys,
     kConfigDataSource,
     true,
     {"DSN=Sales"},
     "dialog 901\nset 906 \"QIWS\"\ncheck 930 1\nclick 1\n",
     true,
     {{"Sales", DialogSaved(kDriverKeys, {{"Description", "Old"},
                                          {"Server", "S1"},
                                          {"Database", "QIWS"},
                                          {"RDBName", "R1"},
                                          {"CodePage", "037"},
                                          {"SDK", "1 - SDK Active"}})}}},
    {"DialogRenameCarriesTheKeysAndRemovesTheOldName",
     kSalesWithDriverKeys,
     kConfigDataSource,
     true,
     {"DSN=Sales"},
     "dialog 901\nset 400 \"Sales2\"\nclick 1\n",
     true,
     {{"Sales2",
       DialogSaved(
           kDriverKeys,
           {{"Description", "Old"}, {"Server", "S1"}, {"RDBName", "R1"}, {"CodePage", "037"}})}}},
    {"DialogRenameInLetterCaseOnlyKeepsOneSection",
     kSalesWithDriverKeys,
     kConfigDataSource,
     true,
     {"DSN=Sales"},
     "dialog 901\nset 400 \"SALES\"\nclick 1\n",
     true,
     {{"SALES",
       DialogSaved(
           kDriverKeys,
           {{"Description", "Old"}, {"Server", "S1"}, {"RDBName", "R1"}, {"CodePage", "037"}})}}},
    {"DialogAddsANewDataSource",
     "",
     kAddDataSource,
     true,
     {},
     "dialog 901\nset 400 \"New\"\nset 404 \"A new one\"\nset 908 \"SYS1\"\nset 906 \"QGPL\"\nset "
     "919 \"RDB1\"\n"
     "select 929 \"500\"\nclick 1\n",
     true,
     {{"New", DialogSaved({}, {{"Description", "A new one"},
                               {"Server", "SYS1"},
                               {"Database", "QGPL"},
                               {"RDBName", "RDB1"},
                               {"CodePage", "500"}})}}},
    {"DialogOfTheDefaultDataSourceKeepsItsName",
     "",
     kConfigDataSource,
     true,
     {"DSN=Default"},
     "dialog 901\nset 400 \"Other\"\nset 919 \"RDB1\"\nset 929 \"273\"\nclick 1\n",
     true,
     {{"Default", DialogSaved({}, {{"RDBName", "RDB1"}, {"CodePage", "273"}})}}},
    {"DialogCancelWritesNothing",
     kSalesWithDriverKeys,
     kConfigDataSource,
     true,
     {"DSN=Sales"},
     "dialog 901\nset 404 \"changed\"\nclick 2\n",
     false,
     kSalesWithDriverKeysFile},
    {"DialogNotShownWritesNothing",
     "",
     kAddDataSource,
     true,
     {"DSN=Sales", "Server=S1"},
     "",
     false,
     {}},
    {"DialogAddWithAnEmptyNameCannotBeSaved",
     "",
     kAddDataSource,
     true,
     {},
     "dialog 901\nset 919 \"RDB1\"\nset 929 \"273\"\nclick 1\n",
     false,
     {}},
    // The administrator's Add (no name) starts from the empty defaults, not
    // from the file's first section, and writes none of its values.
    {"DialogAddWithoutANameStartsFromTheDefaults",
     kPgFirst,
     kAddDataSource,
     true,
     {},
     std::string("dialog 901\nset 400 \"New\"\n") + kSaveNewSteps,
     true,
     {{"PgSales", kPgFirstSection},
      {"Stock", kStockSection},
      {"New", DialogSaved({}, {{"RDBName", "RDB9"}, {"CodePage", "273"}})}}},
    {"DialogOfAnotherDriversDataSourceShowsNoneOfItsValues",
     kPgFirst,
     kConfigDataSource,
     true,
     {"DSN=PgSales"},
     std::string("dialog 901\nset 400 \"New\"\n") + kSaveNewSteps,
     true,
     {{"PgSales", kPgFirstSection},
      {"Stock", kStockSection},
      {"New", DialogSaved({}, {{"RDBName", "RDB9"}, {"CodePage", "273"}})}}},
    // Another driver's name is refused in a box; the person goes back and
    // cancels, or chooses another name.
    {"DialogAddUnderAnotherDriversNameIsRefused",
     kPgFirst,
     kAddDataSource,
     true,
     {},
     std::string("dialog 901\nset 400 \"pgsales\"\n") + kSaveNewSteps + "msgbox ok\nescape\n",
     false,
     {{"PgSales", kPgFirstSection}, {"Stock", kStockSection}}},
    {"DialogRenameOntoAnotherDriversNameIsRefused",
     kPgFirst,
     kConfigDataSource,
     true,
     {"DSN=Stock"},
     "dialog 901\nset 400 \"PgSales\"\nclick 1\nmsgbox ok\nset 400 \"Stock2\"\nclick 1\n",
     true,
     {{"PgSales", kPgFirstSection},
      {"Stock2", DialogSaved({{"TPN", "QZDASOINIT"}},
                             {{"Server", "S1"}, {"RDBName", "R1"}, {"CodePage", "037"}})}}},
    // One of this driver's: the person is asked first.
    {"DialogRenameOntoOneOfOursAnsweredNoKeepsBoth",
     kTwoOfOurs,
     kConfigDataSource,
     true,
     {"DSN=Sales"},
     "dialog 901\nset 400 \"Stock\"\nclick 1\nmsgbox no\nescape\n",
     false,
     kTwoOfOursFile},
    {"DialogAddUnderOneOfOursAnsweredYesReplacesIt",
     kPgFirst,
     kAddDataSource,
     true,
     {},
     std::string("dialog 901\nset 400 \"STOCK\"\n") + kSaveNewSteps + "msgbox yes\n",
     true,
     {{"PgSales", kPgFirstSection},
      {"STOCK", DialogSaved({}, {{"RDBName", "RDB9"}, {"CodePage", "273"}})}}},
    {"DialogRenameOntoOneOfOursAnsweredYesReplacesIt",
     kTwoOfOurs,
     kConfigDataSource,
     true,
     {"DSN=Sales"},
     "dialog 901\nset 400 \"Stock\"\nclick 1\nmsgbox yes\n",
     true,
     {{"Stock", DialogSaved({{"LastUser", "BOB"}},
                            {{"Server", "S9"}, {"RDBName", "R9"}, {"CodePage", "500"}})}}},
    // OK without an edit keeps a stored name longer than the box takes; an
    // edit is cut to the box.
    {"DialogKeepsALongerRdbNameThePersonDidNotEdit",
     "[Sales]\nDriver=VL/ODBC R/O\nRDBName=" + kLongRdbName + "\nCodePage=037\n",
     kConfigDataSource,
     true,
     {"DSN=Sales"},
     "dialog 901\nclick 1\n",
     true,
     {{"Sales", DialogSaved({}, {{"RDBName", kLongRdbName}, {"CodePage", "037"}})}}},
    {"DialogCutsAnEditedRdbNameToTheBox",
     "[Sales]\nDriver=VL/ODBC R/O\nRDBName=R1\nCodePage=037\n",
     kConfigDataSource,
     true,
     {"DSN=Sales"},
     "dialog 901\nset 919 \"" + kLongRdbName + "\"\nclick 1\n",
     true,
     {{"Sales", DialogSaved({}, {{"RDBName", kLongRdbName.substr(0, 18)}, {"CodePage", "037"}})}}},
    // The installer library refuses a backslash the dialog lets through:
    // the dialog ends, and ConfigDSN says the write failed.
    {"DialogWriteRefusedByTheInstallerLibraryIsAFailure",
     "",
     kAddDataSource,
     true,
     {},
     "dialog 901\nset 400 \"Sa\\\\les\"\nset 919 \"RDB1\"\nset 929 \"273\"\nclick 1\n",
     false,
     {}},
};

// Joins SetupTest, whose WriteUserIni, Script, Transcript and UserSections the test uses, with one
// KeySetCase as the parameter.
class ConfigDsnKeySets : public SetupTest, public ::testing::WithParamInterface<KeySetCase> {};

TEST_P(ConfigDsnKeySets, LeaveTheSectionsAsExpected) {
  const KeySetCase& c = GetParam();
  // Replaces the user odbc.ini with the case's starting text.
  WriteUserIni(c.before);
  // Loaded even when empty; DialogNotShownWritesNothing pairs a window with an empty script and
  // expects false and no file.
  Script(c.script);
  // Kept in a local so that the pointer given to ConfigDsn stays valid through the call.
  const std::string attributes = AttributeList(c.attributes);
  // The dialog-add cases with no attributes pass nullptr rather than a lone NUL.
  const bool result = ConfigDsn(c.window ? kWindow : nullptr, c.request, kDriver,
                                c.attributes.empty() ? nullptr : attributes.c_str());
  // The transcript of the dialog's steps is printed on failure, to show where a script went.
  EXPECT_EQ(result, c.result) << Transcript();
  // UserSections reads back every section, so a stray extra section or key also fails here.
  EXPECT_EQ(UserSections(), c.after) << Transcript();
  // Removal must never open the dialog, even with a window: the transcript may not contain the
  // dialog step that the scripts begin with.
  if (c.request == kRemoveDataSource) {
    EXPECT_EQ(Transcript().find("dialog 901"), std::string::npos);
  }
}

// Names each instance after its case's name, which gtest requires to be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigDsnKeySets, ::testing::ValuesIn(kKeySetCases),
                         [](const ::testing::TestParamInfo<KeySetCase>& info) {
                           return info.param.name;
                         });

// A data source named in another case is the same data source, and so are
// its keys, by the ASCII letters' case alone, whatever locale the
// application chose: unixODBC's installer library compares names by the
// thread's locale, and in Turkish 'I' and 'i' are no case pair. Each request
// runs under "C" and each Turkish locale on the same file, and must leave
// one section, found where it was.
TEST_F(SetupTest, DataSourceNamesMatchByAsciiCaseInEveryLocale) {
  // Section and key names are written in a case that differs from every request. The requests name
  // the data source INVOICES or invoices, and the keys are upper case where the attributes give
  // mixed case, so only a match by ASCII case finds them.
  constexpr char kInvoices[] =
      "[Invoices]\nDRIVER=VL/ODBC R/O\nDESCRIPTION=Old\nSERVER=S1\nRDBNAME=R1\nCODEPAGE=037\n"
      "LASTUSER=BOB\n";
  // One request, run under each process locale against a fresh copy of kInvoices.
  struct Case {
    const char* name;
    // kConfigDataSource, kRemoveDataSource or kAddDataSource, each aimed at the existing Invoices
    // section.
    unsigned request;
    std::vector<std::string> attributes;
    const char* script;  // the dialog's steps; none without a window
    bool result;
    // Whether the file must end empty; the Description and Server checks are then skipped.
    bool removed;
    // Expected DESCRIPTION after case folding; the remove case leaves it empty because it is never
    // checked.
    const char* description;  // the values afterwards
    // Expected SERVER after folding: S2 where the request changed it, S1 where the dialog kept it.
    const char* server;
  };
  // The change and add-over cases must update the existing keys rather than add Description and
  // Server beside DESCRIPTION and SERVER; the dialog case must show Old and S1 and keep them.
  const Case cases[] = {
      {"change",
       kConfigDataSource,
       {"DSN=INVOICES", "Description=New", "Server=S2"},
       nullptr,
       true,
       false,
       "New",
       "S2"},
      {"remove", kRemoveDataSource, {"DSN=INVOICES"}, nullptr, true, true, "", ""},
      {"add over",
       kAddDataSource,
       {"DSN=invoices", "Description=New", "Server=S2"},
       nullptr,
       true,
       false,
       "New",
       "S2"},
      // The dialog shows the section's values, and OK keeps them.
      {"dialog",
       kConfigDataSource,
       {"DSN=INVOICES"},
       "dialog 901\nclick 1\n",
       true,
       false,
       "Old",
       "S1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets each process locale in turn and runs the body under it; a failed ASSERT or a return
    // leaves only the lambda for that locale.
    qx::testing::UnderEachProcessLocale([&] {
      // Rewritten for every locale, so each run starts from kInvoices rather than from the
      // previous locale's result.
      WriteUserIni(kInvoices);
      // Only the dialog case has a script, and only that case gets kWindow.
      if (c.script != nullptr) Script(c.script);
      const std::string attributes = AttributeList(c.attributes);
      // Every case has attributes, so the list is always passed and never nullptr.
      EXPECT_EQ(ConfigDsn(c.script != nullptr ? kWindow : nullptr, c.request, kDriver,
                          attributes.c_str()),
                c.result)
          << Transcript();
      const IniFile after = UserSections();
      // Removal under any locale must find Invoices by the request's INVOICES and leave no section
      // at all.
      if (c.removed) {
        EXPECT_TRUE(after.empty());
        // Ends this locale's run; the value checks below do not apply to a removal.
        return;
      }
      // One section: the request found the one there, by any case of its
      // name, and set its keys, whatever case they were written in.
      ASSERT_EQ(after.size(), 1u);
      // Keys folded to ASCII upper case, so that Server and SERVER land on the same entry.
      std::map<std::string, std::string> values;
      // The only section, whatever case its name was written in.
      for (const auto& [key, value] : after.begin()->second) {
        std::string upper;
        // Folds by hand instead of calling toupper, so the check itself keeps the ASCII rule under
        // a Turkish locale: 'i' minus 32 is 'I'.
        for (char ch : key) upper += ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
        // A key already seen in another case means the request wrote a second copy instead of
        // setting the existing one.
        EXPECT_EQ(values.count(upper), 0u) << key << " twice";
        values[upper] = value;
      }
      // operator[] yields an empty string for a key that was never written, so a missing key fails
      // against its expected value.
      EXPECT_EQ(values["DRIVER"], kDriver);
      EXPECT_EQ(values["DESCRIPTION"], c.description);
      // S2 after the change and add-over requests shows that the existing SERVER key was set; the
      // duplicate check above shows no Server was added beside it.
      EXPECT_EQ(values["SERVER"], c.server);
    });
  }
}

}  // namespace
}  // namespace qx::setup::testing
