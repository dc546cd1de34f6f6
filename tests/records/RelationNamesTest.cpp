#include "platform/Errors.h"
#include "records/Schema.h"

#include <gtest/gtest.h>

using namespace morvane;

// A relation's name typed as a user types it: the engine's reading of unquoted and quoted names
// first, then the one name that differs only in case.
TEST(RelationNames, TypedNamesAsTheEngineReadsThemThenInAnyCase) {
    const std::map<int32_t, std::string> names{{6, "RDB$RELATIONS"}, {128, "CUSTOMERS"}, {129, "Items"},
                                               {130, "lower"},       {131, "Dup"},       {132, "dUP"},
                                               {133, "say \"hi\""}};
    struct Case {
        const char* Typed;
        int32_t Id;
    } cases[] = {
        {"CUSTOMERS", 128},
        {"customers", 128},
        {" Customers ", 128},
        {"\"CUSTOMERS\"", 128},
        {"\"customers\"", -1},
        {"Items", 129},
        {"ITEMS", 129},
        {"items", 129},
        {"\"Items\"", 129},
        {"\"ITEMS\"", -1},
        {"lower", 130},
        {"LOWER", 130},
        {"rdb$relations", 6},
        {"Dup", 131},
        {"dUP", 132},
        {"\"say \"\"hi\"\"\"", 133},
        {"", -1},
        {"ITEMZ", -1},
        {"128", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        EXPECT_EQ(MatchRelationName(names, c.Typed), c.Id);
    }
    // Several that differ from the typed name only in case, none of them the engine's own reading.
    try {
        MatchRelationName(names, "DUP");
        FAIL();
    } catch (const EError& e) {
        EXPECT_STREQ(e.what(), "'DUP' names several relations that differ only in case: \"Dup\" (131), "
                               "\"dUP\" (132); type the name in double quotes, or the relation's number.");
    }
}
