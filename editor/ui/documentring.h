// The ring of documents a view shows: every open document's entry (cursor, selection, scroll
// positions kept while it is not shown) and which entry is current. Owned by WINVIEW, which
// decides what showing an entry means; the window shell and painting read the current entry.
#pragma once

#include <cstdint>

#include "view/view.h"
#include "view/viewmodel.h"

namespace varn {

class SOURCE;

// One document shown by a view. The entries of a view form a ring (a circular singly linked
// list); the current entry is the one shown. Cursor, selection and scroll positions live here,
// so a document returns as it was left when the user switches back to it.
struct DocumentEntry {
    SOURCE* source = nullptr; // retained for the entry's life
    int64_t maxWidth = 1;     // the widest row seen so far, in pixels; only grows
    TextPos cursor;
    TextPos anchor;
    int64_t savedHorizontal = 0; // scroll positions kept while the entry is not shown
    int64_t savedVertical = 0;
    uint32_t selectionKind = kSelectNone;
    uint32_t referenceCount = 1;
    DocumentEntry* next = this;

    // A new entry behind after (or a ring of one without after) that retains source; none
    // when no memory is left.
    static DocumentEntry* Create(SOURCE* source, DocumentEntry* after);
    void Retain() { referenceCount++; }
    // At zero: leaves the ring, releases the source and frees the entry.
    void Release();
    DocumentEntry* Previous();
};

// The entries of one view and the current one among them (none while the ring is empty).
class DocumentRing {
  public:
    DocumentRing() = default;
    DocumentRing(const DocumentRing&) = delete;
    DocumentRing& operator=(const DocumentRing&) = delete;
    // Releases every entry still in the ring.
    ~DocumentRing() { Clear(); }

    DocumentEntry* Current() const { return current; }
    // Only the view makes an entry current: showing one also moves monitors and bars.
    void SetCurrent(DocumentEntry* entry) { current = entry; }
    // A new entry for source behind the current one (not yet current); none without memory.
    DocumentEntry* Insert(SOURCE* source) { return DocumentEntry::Create(source, current); }
    // The entry that follows the current one once it leaves (none when it is the only one).
    DocumentEntry* AfterRemoving() const;
    // The first entry from the current one on whose document has the full name (compared
    // ignoring ASCII case; an empty name finds an unnamed document), or none.
    DocumentEntry* FindByName(const char* fullName) const;
    // The document after source's entry in ring order, or none when source is not shown.
    SOURCE* SourceAfter(SOURCE* source) const;
    // Releases every entry; the ring is empty afterwards.
    void Clear();

  private:
    DocumentEntry* current = nullptr;
};

} // namespace varn
