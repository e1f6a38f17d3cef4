// The ring of documents of a view: entries are inserted behind the current one, found by name
// ignoring case, walked in ring order, and every document is released exactly once.
#include <gtest/gtest.h>

#include <string>

#include "document/textfile.h"
#include "ui/documentring.h"

namespace {

using namespace varn;

// A document with a name that counts its references.
class CountedSource final : public SOURCE {
  public:
    explicit CountedSource(const char* n) : name(n) {}
    void Retain() override { references++; }
    void Release() override { references--; }
    TEXTSTREAM* QueryInterface(const char*) override { return nullptr; }
    SOURCEMONITOR* AddMonitor(SOURCEMONITOR*) override { return nullptr; }
    void RemoveMonitor(SOURCEMONITOR*) override {}
    uint32_t Reserved() override { return 0; }
    const char* FileName() override { return name.c_str(); }
    uint64_t LineCount() override { return 1; }
    uint64_t LineLength(uint64_t) override { return 0; }
    const char* LineFeedName(uint64_t) override { return ""; }
    uint64_t ReadDisplayLine(const varn::DisplayLineRequest&, char*, uint8_t*, uint8_t*) override {
        return 0;
    }
    bool Save(VIEW*, const char*) override { return false; }
    void GetState(bool*, bool*) override {}

    std::string name;
    int references = 1; // the creator's
};

// Shows each document as AddSource does: inserted behind the current entry, then current.
void Show(DocumentRing& ring, CountedSource& source) {
    DocumentEntry* entry = ring.Insert(&source);
    ASSERT_NE(entry, nullptr);
    ring.SetCurrent(entry);
}

TEST(DocumentRing, InsertsBehindTheCurrentEntryAndWalksInRingOrder) {
    CountedSource a("/d/a.txt"), b("/d/b.txt"), c("/d/c.txt");
    DocumentRing ring;
    EXPECT_EQ(ring.Current(), nullptr);
    EXPECT_EQ(ring.SourceAfter(&a), nullptr);
    Show(ring, a);
    EXPECT_EQ(ring.AfterRemoving(), nullptr) << "a ring of one leaves nothing behind";
    Show(ring, b);
    ring.SetCurrent(ring.FindByName("/d/a.txt"));
    Show(ring, c); // behind a: a, c, b
    EXPECT_EQ(ring.SourceAfter(&a), &c);
    EXPECT_EQ(ring.SourceAfter(&c), &b);
    EXPECT_EQ(ring.SourceAfter(&b), &a);
    CountedSource stranger("/d/x.txt");
    EXPECT_EQ(ring.SourceAfter(&stranger), nullptr);
    EXPECT_EQ(ring.AfterRemoving()->source, &b);
    EXPECT_EQ(ring.Current()->Previous()->source, &a);
    for (CountedSource* s : {&a, &b, &c})
        EXPECT_EQ(s->references, 2) << s->name << ": the ring holds one reference";
}

TEST(DocumentRing, FindsByNameIgnoringCaseAndEmptyFindsTheUnnamed) {
    CountedSource named("/Home/Notes.TXT"), unnamed("");
    DocumentRing ring;
    EXPECT_EQ(ring.FindByName("/home/notes.txt"), nullptr) << "an empty ring finds nothing";
    Show(ring, named);
    EXPECT_EQ(ring.FindByName(""), nullptr);
    Show(ring, unnamed);
    struct Case {
        const char* name;
        CountedSource* found;
    } cases[] = {
        {"/home/notes.txt", &named},
        {"/HOME/NOTES.TXT", &named},
        {"/home/notes.tx", nullptr},
        {"/home/notes.txt2", nullptr},
        {"", &unnamed},
    };
    for (const Case& c : cases) {
        DocumentEntry* entry = ring.FindByName(c.name);
        EXPECT_EQ(entry ? entry->source : nullptr, c.found) << '"' << c.name << '"';
    }
}

TEST(DocumentRing, ReleasesEveryDocumentOnceWhenClearedOrDestroyed) {
    CountedSource a("/a"), b("/b"), c("/c");
    {
        DocumentRing ring;
        Show(ring, a);
        Show(ring, b);
        ring.Clear();
        EXPECT_EQ(ring.Current(), nullptr);
        EXPECT_EQ(a.references, 1);
        EXPECT_EQ(b.references, 1);
        Show(ring, c);
        Show(ring, a);
        // An entry released by its last holder leaves the ring and the others stay linked.
        DocumentEntry* leaving = ring.Current();
        ring.SetCurrent(ring.AfterRemoving());
        leaving->Release();
        EXPECT_EQ(a.references, 1);
        EXPECT_EQ(ring.Current()->source, &c);
        EXPECT_EQ(ring.Current()->next, ring.Current());
    }
    EXPECT_EQ(c.references, 1) << "the destructor releases what is left";
}

} // namespace
