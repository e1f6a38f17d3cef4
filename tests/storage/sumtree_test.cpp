// Tests of the sum tree: sums and FindBySum, the node layout that the neighbour rules give on
// insertion and removal, failure roll-back, element release, and a seeded random run against
// a plain vector model with the invariant checker after every step.
#include "storage/sumtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/ref.h"

namespace varn {
namespace {

// Element values come from a counter; the tests see which values were created and released.
uint64_t nextValue = 1;
uint64_t failAtCall = 0; // createElement fails on this call (counting from 1); 0: never
uint64_t createCalls = 0;
// Values in the order ReleaseValue received them. A test clears the vector just before the
// operation it measures, because earlier removals also append here.
std::vector<uint64_t> released;

uint64_t CreateValue() {
    // Returning 0 is how the callback reports failure. The failing call leaves nextValue alone, so
    // the values handed out stay consecutive around it.
    if (++createCalls == failAtCall) return 0;
    return nextValue++;
}
void ReleaseValue(uint64_t value) {
    released.push_back(value);
}

using TreePtr = Ref<SUMTREE>;

// The iterator at element index i of a model vector.
template <typename T> typename std::vector<T>::iterator At(std::vector<T>& v, uint64_t i) {
    // An index equal to v.size() gives end(), which the models need when they insert at the back
    // or erase up to the end.
    return v.begin() + std::ptrdiff_t(i);
}

class SumTreeTest : public ::testing::Test {
  protected:
    // The table tests also call this directly to start each case on an empty tree. Replacing the
    // earlier tree then releases its elements after the clear above, so released need not be empty
    // afterwards; the tests that compare it clear it themselves.
    void SetUp() override {
        nextValue = 1;
        failAtCall = 0;
        createCalls = 0;
        released.clear();
        tree.reset(CreateSumTree(CreateValue, ReleaseValue));
        ASSERT_TRUE(tree);
    }
    void ExpectValid() {
        std::string problem;
        EXPECT_TRUE(tree->CheckInvariants(&problem)) << problem;
    }
    // Entry counts of the nodes in sequence order: {24, 1} means elements 0 to 23 in the first
    // node and element 24 in the second. Only the shape is compared this way; Elements() covers
    // the contents.
    std::vector<uint64_t> NodeLayout() {
        std::vector<uint64_t> counts;
        for (uint64_t i = 0; i < tree->GetNodeCount(); i++)
            counts.push_back(tree->GetNodeEntryCount(i));
        return counts;
    }
    std::vector<uint64_t> Elements() {
        std::vector<uint64_t> values;
        for (uint64_t i = 0; i < tree->GetCount(); i++)
            values.push_back(tree->GetElement(i));
        return values;
    }
    // Appends n elements whose column 0 is their 1-based position in the sequence.
    void Append(uint64_t n) {
        // One element goes in at a time, always at the end, so each node fills to 24 before the
        // next opens: 58 appends give {24, 24, 10}. The layout tables depend on this. On an empty
        // tree the column 0 total becomes n(n+1)/2.
        for (uint64_t k = 0; k < n; k++) {
            uint64_t at = tree->GetCount();
            ASSERT_TRUE(tree->InsertElements(at, 1));
            tree->SetValue(at, 0, at + 1);
        }
    }
    TreePtr tree;
};

TEST_F(SumTreeTest, EmptyTreeHasNothingToFind) {
    EXPECT_EQ(tree->GetCount(), 0u);
    EXPECT_EQ(tree->GetTotal(0), 0u);
    EXPECT_EQ(tree->GetTotal(1), 0u);
    EXPECT_EQ(tree->GetSumBefore(0, 0), 0u);
    // With a total of 0 no position lies inside an element, from 0 up to the largest 64-bit value.
    // The 77 shows that a failed search leaves its output alone, and the second call that null
    // outputs are accepted.
    for (uint64_t p : {uint64_t(0), uint64_t(1), ~uint64_t(0)}) {
        uint64_t index = 77;
        EXPECT_FALSE(tree->FindBySum(0, p, &index, nullptr, nullptr));
        EXPECT_FALSE(tree->FindBySum(1, p, nullptr, nullptr, nullptr));
        EXPECT_EQ(index, 77u);
    }
    ExpectValid();
    tree->RemoveElements(0, 3); // nothing to remove
    EXPECT_EQ(tree->GetCount(), 0u);
}

// An element covers the positions from the sum before it up to, but not including, that sum plus
// its value. With column 0 at 5, 0, 3, positions 0 to 4 belong to element 0 and 5 to 7 to element
// 2. Element 1 covers nothing, so position 5 passes over it, and 8, the total, is not found.
TEST_F(SumTreeTest, FindBySumSkipsZeroValuedElements) {
    ASSERT_TRUE(tree->InsertElements(0, 3));
    const uint64_t column0[] = {5, 0, 3};
    for (uint64_t i = 0; i < 3; i++)
        tree->SetValue(i, 0, column0[i]);
    tree->SetValue(1, 1, 4); // column 1: 0, 4, 0
    struct Case {
        unsigned column;
        uint64_t position;
        bool found;
        uint64_t index, offset, value;
    };
    const Case cases[] = {
        {0, 0, true, 0, 0, 5}, {0, 4, true, 0, 4, 5},  {0, 5, true, 2, 0, 3},
        {0, 7, true, 2, 2, 3}, {0, 8, false, 0, 0, 0}, {0, 100, false, 0, 0, 0},
        {1, 0, true, 1, 0, 4}, {1, 3, true, 1, 3, 4},  {1, 4, false, 0, 0, 0},
    };
    // Run the table twice in different orders so answers from the cursor cache and from a
    // fresh descent are both checked.
    for (int pass = 0; pass < 2; pass++) {
        for (size_t k = 0; k < std::size(cases); k++) {
            const Case& c = cases[pass == 0 ? k : std::size(cases) - 1 - k];
            SCOPED_TRACE(testing::Message() << "column " << c.column << " position " << c.position);
            // No case expects 99, so it tells an output that was written from one left untouched
            // by a failed search.
            uint64_t index = 99, offset = 99, value = 99;
            ASSERT_EQ(tree->FindBySum(c.column, c.position, &index, &offset, &value), c.found);
            if (c.found) {
                EXPECT_EQ(index, c.index);
                EXPECT_EQ(offset, c.offset);
                EXPECT_EQ(value, c.value);
            } else {
                EXPECT_EQ(index, 99u);
                EXPECT_EQ(offset, 99u);
                EXPECT_EQ(value, 99u);
            }
            ExpectValid();
        }
    }
}

TEST_F(SumTreeTest, ValueUpdatesKeepEverySumExact) {
    ASSERT_TRUE(tree->InsertElements(0, 4));
    tree->SetValue(0, 0, 10);
    tree->AddToValue(1, 0, 7);
    const uint64_t both[2] = {20, 2};
    tree->SetValues(2, both);
    // The deltas are signed and go to both columns of one element at once, whereas SetValues above
    // replaces both.
    const int64_t deltas[2] = {5, 1};
    tree->AddToValues(3, deltas);
    tree->AddToValue(2, 0, -15); // 20 -> 5
    tree->AddToValue(0, 1, 3);
    // column 0: 10 7 5 5, column 1: 3 0 2 1
    EXPECT_EQ(tree->GetTotal(0), 27u);
    EXPECT_EQ(tree->GetTotal(1), 6u);
    // Running sums of the final values, one entry longer than the tree: the index equal to the
    // count is valid for GetSumBefore and yields the total, 27 or 6. GetSumThrough and GetValue
    // need a real element, hence the i < 4 guard below.
    const uint64_t before0[] = {0, 10, 17, 22, 27};
    const uint64_t before1[] = {0, 3, 3, 5, 6};
    for (uint64_t i = 0; i <= 4; i++) {
        EXPECT_EQ(tree->GetSumBefore(i, 0), before0[i]) << i;
        EXPECT_EQ(tree->GetSumBefore(i, 1), before1[i]) << i;
        if (i < 4) {
            EXPECT_EQ(tree->GetSumThrough(i, 0), before0[i + 1]) << i;
            EXPECT_EQ(tree->GetValue(i, 0), before0[i + 1] - before0[i]) << i;
        }
    }
    // The element word and its data word are stored apart from the columns, and writing one
    // element's data must not reach its neighbour.
    tree->SetElement(2, 0xabc);
    tree->SetElementData(2, 0xdef);
    EXPECT_EQ(tree->GetElement(2), 0xabcu);
    EXPECT_EQ(tree->GetElementData(2), 0xdefu);
    EXPECT_EQ(tree->GetElementData(1), 0u);
    ExpectValid();
}

TEST_F(SumTreeTest, NodeLayoutFollowsTheNeighbourRules) {
    struct Case {
        const char* what;
        uint64_t append;           // elements appended first
        uint64_t removeAt, remove; // then removed
        uint64_t insertAt;         // then one inserted here
        std::vector<uint64_t> before, after;
    };
    // A node holds 24 entries. In the fourth case, removing 10 from {24, 24} leaves {14, 24}, and
    // index 19 is entry 5 of the second node. The 5 entries before the gap move back, giving 14 +
    // 5 = 19 and 24 - 5 + 1 = 20. In the fifth, index 20 has 4 entries after it in its node; they
    // move on, giving 20 + 1 = 21 and 14 + 4 = 18. In the split, 10 entries plus the new one stay
    // and 14 form the next node.
    const Case cases[] = {
        {"appending fills a node, then opens the next", 24, 0, 0, 24, {24}, {24, 1}},
        {"insert at the front of a full first node", 24, 0, 0, 0, {24}, {1, 24}},
        {"full node, entry 0, room in the previous node", 48, 0, 4, 20, {20, 24}, {21, 24}},
        {"entries before the gap move to the previous node", 48, 0, 10, 19, {14, 24}, {19, 20}},
        {"entries after the gap move to the next node", 38, 0, 0, 20, {24, 14}, {21, 18}},
        {"full neighbours, entry 0: new node in front", 48, 0, 0, 24, {24, 24}, {24, 1, 24}},
        {"full neighbours: the node splits", 48, 0, 0, 10, {24, 24}, {11, 14, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Append(c.append);
        // Cases with a remove count of 0 pass through here unchanged.
        tree->RemoveElements(c.removeAt, c.remove);
        EXPECT_EQ(NodeLayout(), c.before);
        std::vector<uint64_t> model = Elements();
        ASSERT_TRUE(tree->InsertElements(c.insertAt, 1));
        // The new element's value is read back from the tree, so the comparison below mainly
        // proves that the old elements kept their order while entries moved between nodes.
        model.insert(At(model, c.insertAt), tree->GetElement(c.insertAt));
        EXPECT_EQ(NodeLayout(), c.after);
        EXPECT_EQ(Elements(), model);
        ExpectValid();
    }
}

// Two neighbours join when their entries together fit in 24. The first case starts from {10, 24,
// 24}, where 10 + 24 is too many; taking 10 from the middle node leaves 14, and 10 + 14 = 24 just
// fits.
TEST_F(SumTreeTest, RemovalMergesNeighboursThatFitInOneNode) {
    struct Case {
        const char* what;
        uint64_t append, removeFront;
        std::vector<uint64_t> before;
        uint64_t removeAt, removeCount;
        std::vector<uint64_t> after;
    };
    const Case cases[] = {
        // The middle node shrinks to 14 and fits behind the 10 of its predecessor.
        {"into the previous node", 72, 14, {10, 24, 24}, 10, 10, {24, 24}},
        // It shrinks to 14 and fits in front of the 10 of its successor.
        {"into the next node", 58, 0, {24, 24, 10}, 24, 10, {24, 24}},
        // 24 + 23 never fit: the nodes stay as they are.
        {"no merge between full neighbours", 72, 0, {24, 24, 24}, 24, 1, {24, 23, 24}},
        {"an emptied node disappears", 49, 0, {24, 24, 1}, 48, 1, {24, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Append(c.append);
        tree->RemoveElements(0, c.removeFront);
        EXPECT_EQ(NodeLayout(), c.before);
        std::vector<uint64_t> model = Elements();
        // The expected total has to be worked out before the removal, while the doomed values can
        // still be read. In the first case it is 2523 after the front removal; the ten elements
        // hold 25 to 34, which sum to 295, so 2228 must remain.
        uint64_t total = tree->GetTotal(0);
        for (uint64_t k = 0; k < c.removeCount; k++)
            total -= tree->GetValue(c.removeAt + k, 0);
        tree->RemoveElements(c.removeAt, c.removeCount);
        model.erase(At(model, c.removeAt), At(model, c.removeAt + c.removeCount));
        EXPECT_EQ(NodeLayout(), c.after);
        EXPECT_EQ(Elements(), model);
        EXPECT_EQ(tree->GetTotal(0), total);
        ExpectValid();
    }
}

TEST_F(SumTreeTest, FailedCreateRollsTheInsertionBack) {
    Append(30);
    tree->SetValue(5, 1, 9);
    std::vector<uint64_t> before = Elements();
    uint64_t total0 = tree->GetTotal(0);
    released.clear();
    // Counting from the calls already made, the third of the five creations fails. After 30
    // appends that is call 33: values 31 and 32 have been created and must be released in that
    // order, and no value exists for the third.
    failAtCall = createCalls + 3;
    uint64_t firstNew = nextValue;
    EXPECT_FALSE(tree->InsertElements(10, 5));
    // Both element order and column sums must return to their earlier state, including the 9 in
    // column 1 that sits before the insertion point.
    EXPECT_EQ(Elements(), before);
    EXPECT_EQ(tree->GetTotal(0), total0);
    EXPECT_EQ(tree->GetTotal(1), 9u);
    EXPECT_EQ(tree->GetValue(5, 1), 9u);
    EXPECT_EQ(released, (std::vector<uint64_t>{firstNew, firstNew + 1}));
    ExpectValid();
}

TEST_F(SumTreeTest, RemovalReleasesEachValueInOrder) {
    Append(60);
    std::vector<uint64_t> values = Elements();
    released.clear();
    // The range 20 to 44 starts in the first node of 24 and ends in the second, so the release
    // order must hold across a node boundary.
    tree->RemoveElements(20, 25);
    EXPECT_EQ(released, std::vector<uint64_t>(values.begin() + 20, values.begin() + 45));
    ExpectValid();
    released.clear();
    values = Elements();
    tree->RemoveElements(0, tree->GetCount());
    EXPECT_EQ(released, values);
    EXPECT_EQ(tree->GetCount(), 0u);
    EXPECT_EQ(tree->GetTotal(0), 0u);
    EXPECT_EQ(tree->GetNodeCount(), 0u);
    ExpectValid();
    // The emptied tree works as new.
    Append(3);
    EXPECT_EQ(tree->GetTotal(0), 6u);
    ExpectValid();
}

TEST_F(SumTreeTest, RemoveAllAndReleaseDisposeOfEveryElement) {
    Append(100);
    std::vector<uint64_t> values = Elements();
    released.clear();
    tree->RemoveAll();
    EXPECT_EQ(released, values);
    EXPECT_EQ(tree->GetCount(), 0u);
    ExpectValid();
    Append(50);
    values = Elements();
    released.clear();
    // Dropping the test's only reference destroys the tree, which must release the remaining
    // elements in sequence order just as RemoveAll does.
    tree.reset();
    EXPECT_EQ(released, values);
}

// Without a create callback, 0 is the ordinary element value and not the failure signal it is when
// CreateValue returns it.
TEST_F(SumTreeTest, ElementsWithoutCallbacksAreZero) {
    TreePtr plain(CreateSumTree(nullptr, nullptr));
    ASSERT_TRUE(plain->InsertElements(0, 30));
    EXPECT_EQ(plain->GetCount(), 30u);
    EXPECT_EQ(plain->GetElement(29), 0u);
    plain->RemoveElements(3, 20);
    EXPECT_EQ(plain->GetCount(), 10u);
    std::string problem;
    EXPECT_TRUE(plain->CheckInvariants(&problem)) << problem;
}

// Seeded random edits on several trees that share the node pool (so compaction moves nodes
// of one tree while working for another), each compared with a vector after every step.
TEST(SumTreeRandom, MatchesAVectorModel) {
    // Model of one element, holding everything the tree stores for it: the element word, the data
    // word and both columns.
    struct Element {
        uint64_t value, data, columns[2];
    };
    struct Subject {
        TreePtr tree;
        std::vector<Element> model;
    };
    nextValue = 1;
    // With failAtCall at 0 no creation can fail, so createCalls may keep whatever count earlier
    // tests left.
    failAtCall = 0;
    released.clear();
    // The fixed seed makes each run draw the same edits, so the step number in a failure trace is
    // enough to find it again. Adding or reordering a draw changes everything after it.
    std::mt19937_64 rng(20261218);
    // A bound of 0 returns 0 without drawing, which avoids a division by zero.
    auto below = [&](uint64_t n) { return n == 0 ? 0 : rng() % n; };
    // At least a third of the values are 0 on average, so searches often have to pass over
    // elements that cover no position.
    auto columnValue = [&]() -> uint64_t { return below(3) == 0 ? 0 : below(1000); };

    Subject subjects[3];
    for (Subject& s : subjects) {
        s.tree.reset(CreateSumTree(CreateValue, ReleaseValue));
        ASSERT_TRUE(s.tree);
    }
    uint64_t largest = 0;
    for (int step = 0; step < 6000; step++) {
        Subject& s = subjects[below(3)];
        SUMTREE* t = s.tree.get();
        std::vector<Element>& m = s.model;
        SCOPED_TRACE(testing::Message() << "step " << step << ", " << m.size() << " elements");
        uint64_t op = below(1000);
        uint64_t size = m.size();
        // An empty tree always takes this branch. The branches below can therefore rely on size
        // being at least 1 when they pick an index with below(size).
        if (op < 350 || size == 0) {
            // The position may equal size, which appends. Rolls under 35 insert up to 60 elements,
            // enough to need several nodes; the others insert at most 8.
            uint64_t at = below(size + 1), n = 1 + below(op < 35 ? 60 : 8);
            // CreateValue hands out consecutive numbers, so the n new elements must hold first,
            // first + 1 and so on in sequence order.
            uint64_t first = nextValue;
            ASSERT_TRUE(t->InsertElements(at, n));
            for (uint64_t k = 0; k < n; k++) {
                m.insert(At(m, at + k), Element{first + k, 0, {0, 0}});
                uint64_t values[2] = {columnValue(), columnValue()};
                t->SetValues(at + k, values);
                m[at + k].columns[0] = values[0];
                m[at + k].columns[1] = values[1];
            }
        } else if (op < 550) {
            // The count stays between 1 and size - at, so the range never runs past the end. Rolls
            // 350 to 354 may cut away the whole tail; the others remove at most 10.
            uint64_t at = below(size),
                     n = 1 + below(op < 355 ? size - at : std::min<uint64_t>(size - at, 10));
            released.clear();
            t->RemoveElements(at, n);
            std::vector<uint64_t> expect;
            for (uint64_t k = at; k < at + n; k++)
                expect.push_back(m[k].value);
            m.erase(At(m, at), At(m, at + n));
            ASSERT_EQ(released, expect);
        } else if (op < 700) {
            uint64_t at = below(size);
            unsigned c = unsigned(below(2));
            switch (below(3)) {
            case 0: {
                uint64_t v = columnValue();
                t->SetValue(at, c, v);
                m[at].columns[c] = v;
                break;
            }
            case 1: {
                // The delta can take away no more than the column holds, so the unsigned value
                // never drops below zero. A column of 30 gets a delta from -30 to 169.
                int64_t d =
                    int64_t(below(200)) - int64_t(std::min<uint64_t>(m[at].columns[c], 100));
                t->AddToValue(at, c, d);
                // Adding a negative delta to the unsigned column wraps modulo 2^64 and still gives
                // the exact result: 5 plus -3 is 2.
                m[at].columns[c] += d;
                break;
            }
            default: {
                // Column 0 only grows here, while column 1 loses at most 3 and never more than it
                // holds, so one call mixes both signs.
                int64_t d[2] = {int64_t(below(50)),
                                -int64_t(std::min<uint64_t>(m[at].columns[1], 3))};
                t->AddToValues(at, d);
                m[at].columns[0] += d[0];
                m[at].columns[1] += d[1];
            }
            }
        } else if (op < 760) {
            uint64_t at = below(size), word = rng();
            if (below(2)) {
                t->SetElementData(at, word);
                m[at].data = word;
            } else {
                t->SetElement(at, word);
                // The replaced word is also what the release callback must receive later, so the
                // model's value has to follow it.
                m[at].value = word;
            }
        } else if (op < 763) {
            released.clear();
            std::vector<uint64_t> expect;
            expect.reserve(m.size());
            for (const Element& e : m)
                expect.push_back(e.value);
            // Both ways of emptying the tree must release the same values in the same order.
            if (below(2))
                t->RemoveAll();
            else
                t->RemoveElements(0, size);
            m.clear();
            ASSERT_EQ(released, expect);
        } else {
            // Positional questions: FindBySum against a scan of the model, sums at an index.
            for (int q = 0; q < 4; q++) {
                unsigned c = unsigned(below(2));
                uint64_t total = 0;
                for (const Element& e : m)
                    total += e.columns[c];
                // Positions run from 0 to total + 1, so the first two positions past the last
                // element are also tried and must not be found.
                uint64_t p = below(total + 2);
                uint64_t index = 0, offset = 0, value = 0;
                bool found = t->FindBySum(c, p, &index, &offset, &value);
                ASSERT_EQ(found, p < total) << "position " << p;
                if (found) {
                    uint64_t before = 0, e = 0;
                    // The scan stops at the first element whose end lies beyond p, passing
                    // zero-valued ones. It needs no bounds check, since found was just shown to
                    // mean p < total.
                    while (before + m[e].columns[c] <= p)
                        before += m[e++].columns[c];
                    ASSERT_EQ(index, e) << "position " << p;
                    ASSERT_EQ(offset, p - before);
                    ASSERT_EQ(value, m[e].columns[c]);
                }
                if (!m.empty()) {
                    uint64_t at = below(size), before = 0;
                    for (uint64_t k = 0; k < at; k++)
                        before += m[k].columns[c];
                    ASSERT_EQ(t->GetSumBefore(at, c), before);
                    ASSERT_EQ(t->GetSumThrough(at, c), before + m[at].columns[c]);
                    ASSERT_EQ(t->GetValue(at, c), m[at].columns[c]);
                }
            }
        }
        // After every step: counts, totals, invariants and the whole sequence.
        ASSERT_EQ(t->GetCount(), m.size());
        uint64_t totals[2] = {0, 0};
        for (const Element& e : m) {
            totals[0] += e.columns[0];
            totals[1] += e.columns[1];
        }
        ASSERT_EQ(t->GetTotal(0), totals[0]);
        ASSERT_EQ(t->GetTotal(1), totals[1]);
        std::string problem;
        ASSERT_TRUE(t->CheckInvariants(&problem)) << problem;
        // Only the tree edited in this step is compared. Damage done to another tree through the
        // shared node pool shows up when a later step picks that tree.
        for (uint64_t k = 0; k < m.size(); k++) {
            ASSERT_EQ(t->GetElement(k), m[k].value) << k;
            ASSERT_EQ(t->GetElementData(k), m[k].data) << k;
            ASSERT_EQ(t->GetValue(k, 0), m[k].columns[0]) << k;
            ASSERT_EQ(t->GetValue(k, 1), m[k].columns[1]) << k;
        }
        // The second check covers the state left behind by the long series of reads above.
        ASSERT_TRUE(t->CheckInvariants(&problem)) << problem;
        largest = std::max<uint64_t>(largest, m.size());
    }
    // At 24 entries a node, more than 1000 elements need at least 42 nodes. This guards against a
    // change to the odds above that would keep the trees small and leave the many-node paths
    // untested.
    EXPECT_GT(largest, 1000u); // the run reached trees of many nodes
}

} // namespace
} // namespace varn
