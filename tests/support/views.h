// A view without a window, for tests and benchmarks that need a VIEW to hand to documents:
// every operation that would touch a window does nothing, and a test overrides what it needs.
#pragma once

#include "ui/winview3.h"

namespace varn {

// The queries answer with empty results: null pointers, false, zero or a default Selection. Code
// handed this view must cope with those, or the test overrides the operation it depends on.
class InertView : public VIEW {
  public:
    // No count is kept, so Retain and Release cannot end the object. Its lifetime belongs to the
    // test that made it.
    void Retain() override {}
    void Release() override {}
    void Close() override {}
    void* QueryInterface(const char*) override { return nullptr; }
    void OpenFiles(const char* const*, uint32_t) override {}
    bool AddSource(SOURCE*) override { return false; }
    void CloseSource() override {}
    void SelectPreviousSource() override {}
    void SelectNextSource() override {}
    bool SelectSourceByName(const char*) override { return false; }
    void Refresh() override {}
    SOURCE* SourceAfter(SOURCE*) override { return nullptr; }
    // One rather than zero, so that a step of one page still moves.
    int32_t PageLines() override { return 1; }
    void SetCaretShape(int32_t) override {}
    int32_t GetCaretShape() override { return kCaretInsert; }
    void SetCursor(const Selection&, bool) override {}
    Selection GetCursor() override { return {}; }
    void GetVisibleArea(int64_t* firstLine, int64_t* firstColumn, int64_t* lastLine,
                        int64_t* lastColumn) override {
        // A caller may pass null for a corner it does not want. The others are set to 0, so none
        // is left uninitialised.
        for (int64_t* p : {firstLine, firstColumn, lastLine, lastColumn})
            if (p) *p = 0;
    }
    void Scroll(int64_t, int64_t) override {}
    void ScrollCursorTop() override {}
    void ScrollCursorCenter() override {}
    void ScrollCursorBottom() override {}
    void ShowMessage(const char*, const char*) override {}
    void ShowMessageAgain(const char*, const char*) override {}
    // No choice is made for the user. A test of a path that needs a real answer overrides this.
    int32_t AskQuestion(const char*, const char*, uint32_t) override { return kAnswerNone; }
    void QueryOpenFile() override {}
    int32_t QuerySaveAsFile(char*, size_t) override { return 0; }
    bool QuerySearch(const char*, const char*, uint32_t) override { return false; }
    bool QueryGoto(uint64_t) override { return false; }
    void ShowNotification(const char*) override {}
    void Abort() override {}
    void SetPendingCount(uint64_t) override {}
    CONFIG_SWITCH* GetConfig() override { return nullptr; }
    void QueryMainMenu() override {}
    bool HasMenuBar() override { return false; }
    void QueryAbout() override {}

  protected:
    // Being protected, it keeps code outside derived classes from declaring a plain InertView
    // variable or deleting through an InertView pointer.
    ~InertView() = default;
};

} // namespace varn
