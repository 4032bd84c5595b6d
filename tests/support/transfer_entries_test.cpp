// The transfer library's entry table binds each entry under its exported
// name, and leaves the ones a library lacks empty.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "contract/rispel32.h"

namespace {

// A library that has the named symbols at made-up addresses.
struct FakeLibrary {
  std::map<std::string, void*> symbols;
  void* Symbol(const char* name) const {
    const auto it = symbols.find(name);
    return it != symbols.end() ? it->second : nullptr;
  }
};

void* At(int n) { return reinterpret_cast<void*>(0x1000 + 0x10 * n); }

TEST(TransferEntryTable, EachEntryIsBoundUnderItsExportedName) {
  // The names the library exports, as contract/rispel32.h declares them.
  FakeLibrary library{{{"STF_Init", At(1)},
                       {"STF_Request", At(2)},
                       {"STF_Fetch", At(3)},
                       {"STF_Send", At(4)},
                       {"STF_EbcdicToAnsi", At(5)},
                       {"STF_ASCIIToEbcdic", At(6)}}};
  TransferEntryTable entries;
  entries.Bind(library);
  EXPECT_EQ(reinterpret_cast<void*>(entries.init), At(1));
  EXPECT_EQ(reinterpret_cast<void*>(entries.request), At(2));
  EXPECT_EQ(reinterpret_cast<void*>(entries.fetch), At(3));
  EXPECT_EQ(reinterpret_cast<void*>(entries.send), At(4));
  EXPECT_EQ(reinterpret_cast<void*>(entries.ebcdic_to_ansi), At(5));
  EXPECT_EQ(reinterpret_cast<void*>(entries.ascii_to_ebcdic), At(6));
}

TEST(TransferEntryTable, AnEntryTheLibraryLacksStaysEmpty) {
  FakeLibrary library{{{"STF_Request", At(2)}, {"STF_Fetch", At(3)}, {"stf_send", At(4)}}};
  TransferEntryTable entries;
  entries.send = reinterpret_cast<decltype(entries.send)>(At(9));  // an earlier binding
  entries.Bind(library);
  EXPECT_EQ(entries.init, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(entries.request), At(2));
  EXPECT_EQ(reinterpret_cast<void*>(entries.fetch), At(3));
  EXPECT_EQ(entries.send, nullptr);  // names are matched exactly
  EXPECT_EQ(entries.ebcdic_to_ansi, nullptr);
  EXPECT_EQ(entries.ascii_to_ebcdic, nullptr);
}

}  // namespace
