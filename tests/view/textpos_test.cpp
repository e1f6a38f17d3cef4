// Tests of the position and selection values: document order of TextPos and the normalisation
// of a Selection into ordered corners, without a text stream (a word selection then keeps its
// ends); widening over real text is tested with the command control.
#include "view/textpos.h"

#include <gtest/gtest.h>

namespace {

using varn::OrderedSelection;
using varn::Selection;
using varn::TextPos;

TEST(TextPos, OrdersByLineThenColumn) {
    EXPECT_TRUE((TextPos{1, 9} < TextPos{2, 0}));
    EXPECT_TRUE((TextPos{2, 3} < TextPos{2, 4}));
    EXPECT_FALSE((TextPos{2, 4} < TextPos{2, 4}));
    EXPECT_FALSE((TextPos{3, 0} < TextPos{2, 7}));
}

TEST(Selection, NormalisedOrdersTheCornersByKind) {
    struct Case {
        const char* what;
        Selection selection;
        OrderedSelection expected;
    };
    const Case cases[] = {
        {"none keeps the cursor", {{1, 2}, {4, 5}, varn::kSelectNone}, {{4, 5}, {4, 5}, 0}},
        {"stream forward", {{1, 2}, {4, 5}, varn::kSelectStream}, {{1, 2}, {4, 5}, 1}},
        {"stream backward", {{4, 5}, {1, 2}, varn::kSelectStream}, {{1, 2}, {4, 5}, 1}},
        {"empty stream is none", {{3, 3}, {3, 3}, varn::kSelectStream}, {{3, 3}, {3, 3}, 0}},
        {"word without text is a stream", {{0, 7}, {0, 2}, varn::kSelectWord}, {{0, 2}, {0, 7}, 1}},
        {"lines take the cursor column", {{6, 1}, {2, 8}, varn::kSelectLines}, {{2, 8}, {6, 8}, 3}},
        {"column block", {{6, 9}, {2, 3}, varn::kSelectColumn}, {{2, 3}, {6, 9}, 4}},
        {"column of no width is lines", {{6, 3}, {2, 3}, varn::kSelectColumn}, {{2, 3}, {6, 3}, 3}},
    };
    for (const Case& c : cases) {
        const OrderedSelection got = c.selection.Normalised();
        EXPECT_EQ(got.kind, c.expected.kind) << c.what;
        EXPECT_EQ(got.start, c.expected.start) << c.what;
        EXPECT_EQ(got.end, c.expected.end) << c.what;
    }
}

TEST(Selection, AtSelectsNothingOrStartsAKindAtOnePlace) {
    const Selection s = Selection::At({7, 2}, varn::kSelectLines);
    EXPECT_EQ(s.anchor, (TextPos{7, 2}));
    EXPECT_EQ(s.cursor, (TextPos{7, 2}));
    EXPECT_EQ(s.kind, uint32_t(varn::kSelectLines));
}

} // namespace
