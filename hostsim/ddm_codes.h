// DDM code points and fixed values that the simulated host reads and writes.
// Kept apart from the client's own table on purpose: the host is an
// independent partner, so a wrong value on either side shows up in tests.
#pragma once

#include <cstdint>

namespace qx::hostsim::ddm {

// DSS header
inline constexpr uint8_t kDssMagic = 0xD0;
inline constexpr uint8_t kDssTypeMask = 0x0F;
inline constexpr uint8_t kDssRequest = 0x01;
inline constexpr uint8_t kDssReply = 0x02;
inline constexpr uint8_t kDssObject = 0x03;
inline constexpr uint8_t kDssChained = 0x40;
inline constexpr uint8_t kDssSameCorrelator = 0x10;
inline constexpr size_t kDssHeaderSize = 6;
inline constexpr size_t kObjectHeaderSize = 4;
inline constexpr size_t kMaxDssLength = 32767;
// A DSS length with this bit set is the first piece of a segmented DSS;
// continuation headers (2 bytes, counting themselves) carry the rest.
inline constexpr uint16_t kSegmentedBit = 0x8000;
inline constexpr size_t kContinuationHeaderSize = 2;
// An object length with this bit set is an extended length: its other bits
// count the header, whose bytes after the code point give the data's length.
inline constexpr uint16_t kExtendedLengthBit = 0x8000;
inline constexpr size_t kMaxPlainObjectLength = 0x7FFF;

// Commands
inline constexpr uint16_t EXCSAT = 0x1041;
inline constexpr uint16_t ACCSEC = 0x106D;
inline constexpr uint16_t SECCHK = 0x106E;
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

// Command objects
inline constexpr uint16_t SQLSTT = 0x2414;
inline constexpr uint16_t SQLDTA = 0x2412;
inline constexpr uint16_t FDODSC = 0x0010;
inline constexpr uint16_t FDODTA = 0x147A;

// Parameters
inline constexpr uint16_t TYPDEFNAM = 0x002F;
inline constexpr uint16_t TYPDEFOVR = 0x0035;
inline constexpr uint16_t PRDID = 0x112E;
inline constexpr uint16_t SRVCLSNM = 0x1147;
inline constexpr uint16_t SVRCOD = 0x1149;
inline constexpr uint16_t SYNERRCD = 0x114A;
inline constexpr uint16_t CODPNT = 0x000C;
inline constexpr uint16_t SRVRLSLV = 0x115A;
inline constexpr uint16_t EXTNAM = 0x115E;
inline constexpr uint16_t SRVNAM = 0x116D;
inline constexpr uint16_t CCSIDSBC = 0x119C;
inline constexpr uint16_t MGRLVLLS = 0x1404;
inline constexpr uint16_t QRYPRCTYP = 0x2102;
inline constexpr uint16_t RDBNAM = 0x2110;
inline constexpr uint16_t PKGNAMCT = 0x2112;
inline constexpr uint16_t PKGNAMCSN = 0x2113;
inline constexpr uint16_t QRYBLKSZ = 0x2114;
inline constexpr uint16_t UOWDSP = 0x2115;
inline constexpr uint16_t RTNSQLDA = 0x2116;
inline constexpr uint16_t RDBALWUPD = 0x211A;
inline constexpr uint16_t MAXSCTNBR = 0x2127;
inline constexpr uint16_t DFTRDBCOL = 0x2128;
inline constexpr uint16_t PKGRPLOPT = 0x211C;

// Managers that the host supports, all at level 3
inline constexpr uint16_t AGENT = 0x1403;
inline constexpr uint16_t CMNAPPC = 0x1444;
inline constexpr uint16_t SQLAM = 0x2407;
inline constexpr uint16_t RDB = 0x240F;
inline constexpr uint16_t kManagerLevel = 3;

// Replies
inline constexpr uint16_t EXCSATRD = 0x1443;
inline constexpr uint16_t ACCRDBRM = 0x2201;
inline constexpr uint16_t RDBNACRM = 0x2204;
inline constexpr uint16_t OPNQRYRM = 0x2205;
inline constexpr uint16_t ENDQRYRM = 0x220B;
inline constexpr uint16_t ENDUOWRM = 0x220C;
inline constexpr uint16_t RDBNFNRM = 0x2211;
inline constexpr uint16_t SQLERRRM = 0x2213;
inline constexpr uint16_t SYNTAXRM = 0x124C;
inline constexpr uint16_t CMDNSPRM = 0x1250;
inline constexpr uint16_t SQLCARD = 0x2408;
inline constexpr uint16_t SQLDARD = 0x2411;
inline constexpr uint16_t QRYDSC = 0x241A;
inline constexpr uint16_t QRYDTA = 0x241B;

// Severity codes
inline constexpr uint16_t kSvrInfo = 0;
inline constexpr uint16_t kSvrWarning = 4;
inline constexpr uint16_t kSvrError = 8;

// Query protocol: limited block
inline constexpr uint16_t kLimitedBlockProtocol = 0x2417;
// Unit of work disposition
inline constexpr uint8_t kUowCommitted = 0x01;
inline constexpr uint8_t kUowRolledBack = 0x02;

}  // namespace qx::hostsim::ddm
