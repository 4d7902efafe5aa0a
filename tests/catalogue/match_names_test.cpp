// Match aliases: the name each match's table is opened under in the store.
#include <gtest/gtest.h>

#include "catalogue/match_catalogue.h"
#include "program_session.h"

namespace tv::catalogue {
namespace {

using test::gbk;

TEST(MatchNames, AliasIsTheItemIndexInDecimal) {
    EXPECT_EQ(matchAlias(0), gbk("项目0"));
    EXPECT_EQ(matchAlias(12), gbk("项目12"));
}

}  // namespace
}  // namespace tv::catalogue
