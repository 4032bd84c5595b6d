// The one table of parameter rules: binding, the DRDA form and the literal of
// each C type x SQL type pair, where the three disagree on purpose.
#include "driver/host/parameter_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace qx::driver {
namespace {

using Form = DrdaParameterForm;
using Quoting = LiteralQuoting;

struct RuleCase {
  const char* name;
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  bool bindable;
  Form drda;
  Quoting literal;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class ParameterRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ParameterRules, BindingDrdaFormAndLiteral) {
  const RuleCase& c = GetParam();
  const ParameterRule rule = ParameterRuleFor(c.c_type, c.sql_type);
  EXPECT_EQ(rule.bindable, c.bindable);
  EXPECT_EQ(rule.drda, c.drda);
  EXPECT_EQ(rule.literal, c.literal);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParameterRules,
    ::testing::Values(
        RuleCase{"TextIntoAnything", SQL_C_CHAR, SQL_DECIMAL, true, Form::kPacked,
                 Quoting::kUnquoted},
        RuleCase{"TextIntoBinary", SQL_C_CHAR, SQL_VARBINARY, true, Form::kText, Quoting::kQuoted},
        // Binding accepts bytes for any SQL type; the DRDA block has a form
        // for them only in the binary types.
        RuleCase{"BytesIntoInteger", SQL_C_BINARY, SQL_INTEGER, true, Form::kNone,
                 Quoting::kUnquoted},
        RuleCase{"BytesIntoChar", SQL_C_BINARY, SQL_CHAR, true, Form::kNone, Quoting::kQuoted},
        RuleCase{"BytesIntoBinary", SQL_C_BINARY, SQL_LONGVARBINARY, true, Form::kText,
                 Quoting::kQuoted},
        // The byte-sized C types give only the 2-byte form.
        RuleCase{"BitIntoSmallint", SQL_C_BIT, SQL_SMALLINT, true, Form::kSmallint,
                 Quoting::kUnquoted},
        RuleCase{"BitIntoInteger", SQL_C_BIT, SQL_INTEGER, true, Form::kNone, Quoting::kUnquoted},
        RuleCase{"TinyintIntoDecimal", SQL_C_TINYINT, SQL_DECIMAL, true, Form::kNone,
                 Quoting::kUnquoted},
        RuleCase{"ShortIntoReal", SQL_C_SHORT, SQL_REAL, true, Form::kReal, Quoting::kUnquoted},
        // A BIGINT travels as a double but is written quoted.
        RuleCase{"LongIntoBigint", SQL_C_LONG, SQL_BIGINT, true, Form::kDouble, Quoting::kQuoted},
        RuleCase{"DoubleIntoDate", SQL_C_DOUBLE, SQL_DATE, false, Form::kNone, Quoting::kQuoted},
        RuleCase{"TimestampIntoDate", SQL_C_TIMESTAMP, SQL_DATE, true, Form::kDateText,
                 Quoting::kQuoted},
        RuleCase{"DateIntoTimestamp", SQL_C_DATE, SQL_TIMESTAMP, true, Form::kTimestampText,
                 Quoting::kQuoted},
        // Binding accepts a time for a timestamp; the host form has no date
        // to give it.
        RuleCase{"TimeIntoTimestamp", SQL_C_TIME, SQL_TIMESTAMP, true, Form::kNone,
                 Quoting::kQuoted},
        RuleCase{"DateIntoTime", SQL_C_DATE, SQL_TIME, false, Form::kNone, Quoting::kQuoted},
        RuleCase{"TimeIntoText", SQL_C_TIME, SQL_VARCHAR, true, Form::kNone, Quoting::kQuoted},
        RuleCase{"DefaultIsReplacedBeforeSending", SQL_C_DEFAULT, SQL_INTEGER, true, Form::kNone,
                 Quoting::kUnquoted},
        RuleCase{"UnknownCType", SQL_C_SLONG, SQL_INTEGER, false, Form::kNone, Quoting::kNone},
        RuleCase{"UnknownSqlType", SQL_C_CHAR, 99, false, Form::kNone, Quoting::kNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterTypes, TheTypesBindingAcceptsAndTheirSizes) {
  for (SQLSMALLINT sql_type = -7; sql_type <= 12; ++sql_type)
    EXPECT_EQ(IsParameterSqlType(sql_type), sql_type != 0) << sql_type;
  EXPECT_FALSE(IsParameterSqlType(SQL_TYPE_DATE));
  EXPECT_TRUE(IsParameterCType(SQL_C_DEFAULT));
  EXPECT_FALSE(IsParameterCType(SQL_C_USHORT));
  EXPECT_EQ(FixedCTypeSize(SQL_C_TIMESTAMP), 16u);
  EXPECT_EQ(FixedCTypeSize(SQL_C_BIT), 1u);
  EXPECT_EQ(FixedCTypeSize(SQL_C_CHAR), 0u);
  EXPECT_EQ(FixedCTypeSize(SQL_C_USHORT), 0u);
}

}  // namespace
}  // namespace qx::driver
