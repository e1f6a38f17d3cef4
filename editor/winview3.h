// The view: one top-level window showing one document at a time out of a ring of open
// documents. This header holds the VIEW interface the command handlers and documents call and
// SOURCEMONITOR, through which a document reports changes of its text to the views showing it.
#pragma once

#include <cstdint>

namespace varn {

class SOURCE;
class CONFIG_SWITCH;

// Observer of one document. A document's observers form a singly linked list through
// nextMonitor (newest first); the document does not own them.
class SOURCEMONITOR {
  public:
    // slot 0: called after every change of the document's text. inserted is true after an
    // insertion and false after a deletion; lastLine is firstLine plus the line feeds changed.
    virtual void TextChanged(SOURCE* source, bool inserted, uint64_t offset, uint64_t length,
                             uint64_t firstLine, uint64_t lastLine) = 0;

    SOURCEMONITOR* nextMonitor = nullptr;

  protected:
    ~SOURCEMONITOR() = default;
};

// The view as documents and commands see it. The operations are declared in slot order.
//
// unfinished: only the operations the documents need are declared so far (Retain, Release,
// AddSource, SelectSourceByName, Refresh, GetConfig). The view module adds the remaining ones
// (Close, QueryInterface, OpenFiles, CloseSource, the source selection and walking, cursor,
// scrolling, dialogs, progress and menus) in their places between these, keeping slot order:
//   2 Close, 3 QueryInterface, 4 OpenFiles      -> before AddSource
//   6 CloseSource, 7 SelectPreviousSource, 8 SelectNextSource -> before SelectSourceByName
//   11 SourceAfter ... 31 SetPendingCount        -> between Refresh and GetConfig
//   33 QueryMainMenu, 34 HasMenuBar, 35 QueryAbout -> after GetConfig
class VIEW {
  public:
    virtual void Retain() = 0;  // slot 0
    virtual void Release() = 0; // slot 1

    // slot 5: shows the document in a new ring entry behind the current one and makes it
    // current; the view takes its own reference. Answers true on success.
    virtual bool AddSource(SOURCE* source) = 0;

    // slot 9: makes the open document of that name current (a non-empty name is made a full
    // path first, names compare without regard to case; an empty name finds an unnamed
    // document). Answers false when nothing matches.
    virtual bool SelectSourceByName(const char* name) = 0;

    // slot 10: rebuilds the title and repaints everything.
    virtual void Refresh() = 0;

    // slot 32: the configuration the view was made with (not retained for the caller).
    virtual CONFIG_SWITCH* GetConfig() = 0;

  protected:
    ~VIEW() = default;
};

} // namespace varn
