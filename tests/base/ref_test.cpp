// Tests of Ref<T>: which operations take, hand on and drop a reference, on an object that
// counts its references and notes when the last one goes.
#include "base/ref.h"

#include <gtest/gtest.h>

#include <utility>

namespace varn {
namespace {

struct Counted {
    int refs = 1; // comes with a reference, as a factory's answer does
    bool* freed;
    explicit Counted(bool* f) : freed(f) {}
    void Retain() { ++refs; }
    void Release() {
        if (--refs == 0) {
            *freed = true;
            delete this;
        }
    }
};

TEST(Ref, AdoptsWithoutRetainAndReleasesAtScopeEnd) {
    bool freed = false;
    Counted* raw = new Counted(&freed);
    {
        Ref<Counted> r = Adopt(raw);
        EXPECT_EQ(raw->refs, 1);
        EXPECT_EQ(r.get(), raw);
        EXPECT_TRUE(r);
    }
    EXPECT_TRUE(freed);
}

TEST(Ref, ShareCopyMoveAndAssignKeepTheCountRight) {
    bool freed = false;
    Counted* raw = new Counted(&freed);
    {
        Ref<Counted> shared = Ref<Counted>::Share(raw); // raw's own reference stays with us
        EXPECT_EQ(raw->refs, 2);
        Ref<Counted> copy = shared;
        EXPECT_EQ(raw->refs, 3);
        Ref<Counted> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(raw->refs, 3);
        Ref<Counted> other;
        other = moved; // copy-assign retains
        EXPECT_EQ(raw->refs, 4);
        other = Ref<Counted>(); // assigning none releases
        EXPECT_EQ(raw->refs, 3);
        moved = std::move(shared); // both held the same object: one reference fewer
        EXPECT_EQ(raw->refs, 2);
    }
    EXPECT_FALSE(freed);
    EXPECT_EQ(raw->refs, 1);
    raw->Release();
    EXPECT_TRUE(freed);
}

TEST(Ref, ReleaseHandsOnAndResetDropsTheOldOne) {
    bool freedA = false, freedB = false;
    Counted* a = new Counted(&freedA);
    Counted* handed = nullptr;
    {
        Ref<Counted> r = Adopt(a);
        handed = r.release();
        EXPECT_FALSE(r);
        EXPECT_EQ(r.get(), nullptr);
    }
    EXPECT_FALSE(freedA);
    EXPECT_EQ(handed, a);
    Ref<Counted> r = Adopt(a);
    r.reset(new Counted(&freedB));
    EXPECT_TRUE(freedA);
    EXPECT_FALSE(freedB);
    r.reset();
    EXPECT_TRUE(freedB);
    Ref<Counted> none = Ref<Counted>::Share(nullptr);
    EXPECT_FALSE(none);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(Adopt(new Counted(&freedB)), nullptr);
}

} // namespace
} // namespace varn
