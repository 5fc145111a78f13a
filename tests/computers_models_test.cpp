// The supported-model list the front end shows.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "computers/models.hpp"
#include "support/json.hpp"

namespace {

TEST(ComputerModels, TwelveRowsInTableOrderWithTheirCapabilities) {
    const char* names[] = {"NERD 2",    "Teric",        "Perdix",   "Perdix AI", "Perdix 2", "Perdix 3",
                           "Peregrine", "Peregrine TX", "Petrel 2", "Petrel 3",  "Tern",     "Tern TX"};
    auto list = computers::models::computer_models();
    // Stops the test on a wrong count, since the loop below indexes all twelve rows.
    ASSERT_EQ(list.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(names[i]);
        // The first two rows can read and set the clock and are not experimental; the other ten
        // are the exact reverse, so one flag yields all three values.
        bool supported = i < 2;
        EXPECT_EQ(support::dump(list[i]),
                  fmt::format(R"({{"model":"{}","capabilities":{{"experimental":{},"readClock":{},"setClock":{}}}}})",
                              names[i], !supported, supported, supported));
    }
    EXPECT_EQ(computers::models::computer_models(), list);
}

TEST(ComputerModels, TernAndTernTxShareTheirModelNumber) {
    // The model number alone cannot tell rows 10 and 11 apart. The last variant of row 8 is what
    // lets a bare "Petrel" count as Petrel 2.
    const auto& rows = computers::models::table();
    EXPECT_EQ(rows[10].model_number, 12u);
    EXPECT_EQ(rows[11].model_number, 12u);
    EXPECT_EQ(rows[8].name_variants.back(), "petrel");
}

}  // namespace
