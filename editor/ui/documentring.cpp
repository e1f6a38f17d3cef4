// The ring of documents of a view: creating, finding and releasing its entries. Called by
// WINVIEW (winview3.cpp) on the user-interface thread.
#include "ui/documentring.h"

#include <new>

#include "base/blockstore.h"
#include "document/textfile.h"

namespace varn {

namespace {

bool SameNameIgnoringCase(const char* a, const char* b) {
    for (;; a++, b++) {
        if (LowerAscii(static_cast<unsigned char>(*a)) !=
            LowerAscii(static_cast<unsigned char>(*b)))
            return false;
        // The characters matched, so a zero here ends both names; "ab" against "abc" already
        // failed on zero against 'c'.
        if (!*a) return true;
    }
}

} // namespace

DocumentEntry* DocumentEntry::Create(SOURCE* source, DocumentEntry* after) {
    auto* entry = new (std::nothrow) DocumentEntry;
    if (!entry) return nullptr;
    entry->source = source;
    if (source) source->Retain();
    if (after) {
        // Takes over the old successor first; in the other order the entry would point to itself
        // and cut off the ring's rest.
        entry->next = after->next;
        after->next = entry;
    }
    return entry;
}

DocumentEntry* DocumentEntry::Previous() {
    DocumentEntry* p = this;
    // Links run forward only, so this walks the whole ring; a lone entry gets itself back.
    while (p->next != this)
        p = p->next;
    return p;
}

void DocumentEntry::Release() {
    if (--referenceCount != 0) return;
    // A ring's current pointer is not adjusted here, so the caller moves it first, as Clear does.
    if (next != this) Previous()->next = next;
    if (source) source->Release();
    delete this;
}

DocumentEntry* DocumentRing::AfterRemoving() const {
    if (!current || current->next == current) return nullptr;
    return current->next;
}

DocumentEntry* DocumentRing::FindByName(const char* fullName) const {
    if (!current) return nullptr;
    DocumentEntry* entry = current;
    do {
        const char* own = entry->source ? entry->source->FileName() : "";
        if (!own) own = "";
        // An entry without a source or file name counts as unnamed.
        if (fullName[0] ? SameNameIgnoringCase(own, fullName) : own[0] == '\0') return entry;
        entry = entry->next;
    } while (entry != current);
    return nullptr;
}

SOURCE* DocumentRing::SourceAfter(SOURCE* source) const {
    if (!current) return nullptr;
    DocumentEntry* entry = current;
    do {
        // A lone entry follows itself, so the answer is then source again.
        if (entry->source == source) return entry->next->source;
        entry = entry->next;
    } while (entry != current);
    return nullptr;
}

void DocumentRing::Clear() {
    while (current) {
        DocumentEntry* entry = current;
        // Moves on before the release, which may free the entry; a lone entry leaves null, ending
        // the loop.
        current = entry->next == entry ? nullptr : entry->next;
        entry->Release();
    }
}

} // namespace varn
