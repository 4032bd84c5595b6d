// DDM code points and fixed values of the data stream, named once.
#pragma once

#include <cstdint>

namespace qx::drda::cp {

// DSS
inline constexpr uint8_t kDssId = 0xD0;
inline constexpr uint32_t kDssHeaderLength = 6;     // length, 0xD0, format, correlator
inline constexpr uint32_t kObjectHeaderLength = 4;  // length, code point
// A DSS length with this bit set begins a segmented DSS: the other bits give
// its first piece, and continuation headers (a 2-byte length that counts
// itself, this bit set while another follows) carry the rest.
inline constexpr uint16_t kSegmentedLength = 0x8000;
// An object length with this bit set is an extended length: its other bits
// count the header, whose last 4, 6 or 8 bytes (after the code point) give
// the length of the object's data.
inline constexpr uint16_t kExtendedLength = 0x8000;
inline constexpr uint8_t kFormatRequestLast = 0x01;
inline constexpr uint8_t kFormatRequestChained = 0x41;
inline constexpr uint8_t kFormatRequestSameCorrelator = 0x51;
inline constexpr uint8_t kFormatObjectLast = 0x03;
inline constexpr uint8_t kFormatObjectChained = 0x43;
// The parts of a format byte: the DSS type in the low nibble, and the bits
// that say another DSS follows, with the same correlator or not.
inline constexpr uint8_t kDssTypeMask = 0x0F;
inline constexpr uint8_t kDssTypeRequest = 0x01;
inline constexpr uint8_t kDssTypeReply = 0x02;
inline constexpr uint8_t kDssTypeObject = 0x03;
inline constexpr uint8_t kDssChained = 0x40;
inline constexpr uint8_t kDssSameCorrelator = 0x10;

// Commands and command objects
inline constexpr uint16_t EXCSAT = 0x1041;
inline constexpr uint16_t ACCRDB = 0x2001;
inline constexpr uint16_t BGNBND = 0x2002;
inline constexpr uint16_t BNDSQLSTT = 0x2004;
inline constexpr uint16_t CLSQRY = 0x2005;
inline constexpr uint16_t CNTQRY = 0x2006;
inline constexpr uint16_t ENDBND = 0x2009;
inline constexpr uint16_t EXCSQLIMM = 0x200A;
inline constexpr uint16_t EXCSQLSTT = 0x200B;
inline constexpr uint16_t OPNQRY = 0x200C;
inline constexpr uint16_t PRPSQLSTT = 0x200D;
inline constexpr uint16_t RDBCMM = 0x200E;
inline constexpr uint16_t RDBRLLBCK = 0x200F;
inline constexpr uint16_t SQLSTT = 0x2414;
inline constexpr uint16_t SQLDTA = 0x2412;
inline constexpr uint16_t FDODSC = 0x0010;
inline constexpr uint16_t FDODTA = 0x147A;

// Parameters
inline constexpr uint16_t TYPDEFNAM = 0x002F;
inline constexpr uint16_t TYPDEFOVR = 0x0035;
inline constexpr uint16_t TITLE = 0x0045;
inline constexpr uint16_t PRDID = 0x112E;
inline constexpr uint16_t SRVCLSNM = 0x1147;
inline constexpr uint16_t SVRCOD = 0x1149;
inline constexpr uint16_t SRVRLSLV = 0x115A;
inline constexpr uint16_t EXTNAM = 0x115E;
inline constexpr uint16_t SRVNAM = 0x116D;
inline constexpr uint16_t PKGDFTCC = 0x119A;
inline constexpr uint16_t CCSIDSBC = 0x119C;
inline constexpr uint16_t CCSIDDBC = 0x119D;
inline constexpr uint16_t CCSIDMBC = 0x119E;
inline constexpr uint16_t USRID = 0x11A0;
inline constexpr uint16_t MGRLVLLS = 0x1404;
inline constexpr uint16_t QRYPRCTYP = 0x2102;
inline constexpr uint16_t RDBINTTKN = 0x2103;
inline constexpr uint16_t RDBACCCL = 0x210F;
inline constexpr uint16_t RDBNAM = 0x2110;
inline constexpr uint16_t PKGNAMCT = 0x2112;
inline constexpr uint16_t PKGNAMCSN = 0x2113;
inline constexpr uint16_t QRYBLKSZ = 0x2114;
inline constexpr uint16_t UOWDSP = 0x2115;
inline constexpr uint16_t RTNSQLDA = 0x2116;
inline constexpr uint16_t RDBALWUPD = 0x211A;
inline constexpr uint16_t PKGRPLOPT = 0x211C;
inline constexpr uint16_t BNDCRTCTL = 0x211D;
inline constexpr uint16_t PKGATHOPT = 0x211E;
inline constexpr uint16_t STTSTRDEL = 0x2120;
inline constexpr uint16_t STTDECDEL = 0x2121;
inline constexpr uint16_t STTDATFMT = 0x2122;
inline constexpr uint16_t STTTIMFMT = 0x2123;
inline constexpr uint16_t PKGISOLVL = 0x2124;
inline constexpr uint16_t PKGDFTCST = 0x2125;
inline constexpr uint16_t MAXSCTNBR = 0x2127;
inline constexpr uint16_t DFTRDBCOL = 0x2128;
inline constexpr uint16_t QRYBLKCTL = 0x2132;
inline constexpr uint16_t CRRTKN = 0x2135;
inline constexpr uint16_t TRGDFTRT = 0x213B;

// Managers
inline constexpr uint16_t AGENT = 0x1403;
inline constexpr uint16_t CMNAPPC = 0x1444;
inline constexpr uint16_t CMNSYNCPT = 0x147C;
inline constexpr uint16_t CCSIDMGR = 0x14CC;
inline constexpr uint16_t SQLAM = 0x2407;
inline constexpr uint16_t RDB = 0x240F;

// Replies
inline constexpr uint16_t EXCSATRD = 0x1443;
inline constexpr uint16_t ACCRDBRM = 0x2201;
inline constexpr uint16_t OPNQRYRM = 0x2205;
inline constexpr uint16_t ENDQRYRM = 0x220B;
inline constexpr uint16_t ENDUOWRM = 0x220C;
inline constexpr uint16_t RDBNFNRM = 0x2211;
inline constexpr uint16_t OPNQFLRM = 0x2212;
inline constexpr uint16_t SQLERRRM = 0x2213;
inline constexpr uint16_t SQLCARD = 0x2408;
inline constexpr uint16_t SQLDARD = 0x2411;
inline constexpr uint16_t QRYDSC = 0x241A;
inline constexpr uint16_t QRYDTA = 0x241B;

// Values
inline constexpr uint8_t kTrue = 0xF1;  // a DDM boolean: EBCDIC '1'
inline constexpr uint8_t kFalse = 0xF0;
inline constexpr uint16_t ISOLVLCHG = 0x2441;
inline constexpr uint16_t ISOLVLCS = 0x2442;
inline constexpr uint16_t ISOLVLALL = 0x2443;
inline constexpr uint16_t ISOLVLRR = 0x2444;
inline constexpr uint16_t ISOLVLNC = 0x2445;  // no commitment control
inline constexpr uint16_t kDecimalDelimiterValue = 0x243C;
inline constexpr uint16_t kStringDelimiterValue = 0x2426;
inline constexpr uint16_t kDateFormatValue = 0x2429;
inline constexpr uint16_t kTimeFormatValue = 0x242E;
inline constexpr uint16_t kBindCreateControlValue = 0x2422;
inline constexpr uint16_t kPackageAuthorityOptionValue = 0x2425;
inline constexpr uint16_t kPackageReplaceOptionValue = 0x241F;
inline constexpr uint16_t kQueryBlockControlValue = 0x2417;

}  // namespace qx::drda::cp

// FD:OCA: the descriptors of query rows (QRYDSC) and of parameter rows (the
// FDODSC of SQLDTA) are triplets of a length byte, a type byte and what the
// type holds; rows carry a null indicator before each nullable group or value.
namespace qx::drda::fdoca {

// Triplet types.
inline constexpr uint8_t kLocalTypeTriplet = 0x70;     // a local type id for a type byte
inline constexpr uint8_t kRowLayoutTriplet = 0x71;     // the groups a row is made of
inline constexpr uint8_t kGroupTriplet = 0x76;         // the columns of a group
inline constexpr uint8_t kEnvironmentTriplet = 0x78;   // the type that local ids stand for
inline constexpr uint8_t kContinuationTriplet = 0x7F;  // further entries of the triplet before

// A group or continuation triplet: 3 header bytes (length, type, local id or
// 0), then one entry of 3 bytes (type byte, 2-byte length) per column, at
// most 84 so that the length stays within a byte.
inline constexpr uint8_t kTripletHeaderLength = 3;
inline constexpr uint8_t kEntryLength = 3;
inline constexpr uint16_t kEntriesPerTriplet = 84;
inline constexpr uint8_t kNoLocalId = 0x00;

// Local ids of groups and rows.
inline constexpr uint8_t kSqlcaGroupId = 0x54;
inline constexpr uint8_t kDataGroupId = 0xD0;
inline constexpr uint8_t kQueryRowId = 0xE0;
inline constexpr uint8_t kParameterRowId = 0xE4;
inline constexpr uint8_t kAnswerSetId = 0xF0;

// The row layout of a parameter row: one occurrence of the data group.
inline constexpr uint8_t kParameterRowLayoutLength = 6;
inline constexpr uint16_t kOneOccurrence = 1;

// Null indicators of a group or value in a row.
inline constexpr uint8_t kIndicatorPresent = 0x00;
inline constexpr uint8_t kIndicatorNull = 0xFF;

}  // namespace qx::drda::fdoca
